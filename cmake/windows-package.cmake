# The Windows distribution: refresh-icons-<version>-windows-x64.zip with refresh-icons.exe and
# a deployment note (CRLF line ends, for Notepad). Made by `cmake --build <dir> --target package`
# (or `cpack` in the build directory).
#
# Included by the top-level CMakeLists.txt for Windows builds, after the refresh-icons target.

# The note names the page file path that this build compiles in.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/DEPLOY.txt.in
               ${PROJECT_BINARY_DIR}/packaging/DEPLOY.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS refresh-icons RUNTIME DESTINATION . COMPONENT windows_package)
install(FILES ${PROJECT_BINARY_DIR}/packaging/DEPLOY.txt DESTINATION .
        COMPONENT windows_package)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME refresh-icons)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME refresh-icons-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# The files lie at the top of the zip: "Extract All" into C:\refresh-icons gives the layout.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Only the program and its note: the codec's library, headers and CMake package are installed
# for developers and stay out of the zip.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windows_package;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
