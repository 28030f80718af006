# Windows resources of a program of ours: version information (product, version, description)
# and the application manifest (packaging/windows/program.manifest), compiled by windres.
#
#   refresh_windows_resources(TARGET NAME DESCRIPTION)

enable_language(RC)

function(refresh_windows_resources target name description)
  set(REFRESH_RC_NAME "${name}")
  set(REFRESH_RC_DESCRIPTION "${description}")
  set(REFRESH_RC_MANIFEST "${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # windres reads the manifest itself: a change to it rebuilds the resources.
  set_property(SOURCE "${rc}" APPEND PROPERTY OBJECT_DEPENDS "${REFRESH_RC_MANIFEST}")
endfunction()
