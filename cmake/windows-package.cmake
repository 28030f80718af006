# The Windows distribution: refresh-icons-<version>-windows-x64.zip, which unpacks into one
# folder of that name with refresh-icons.exe, set-page-file.exe, refresh-icons-logged.cmd and the
# deployment guides in English and Japanese, DEPLOY.txt and DEPLOY.ja.txt (CRLF line ends, for
# Notepad; UTF-8 with a byte order mark when they hold non-ASCII text). Made by `cmake --build <dir> --target package` (or `cpack` in the build
# directory).
#
# Included by the top-level CMakeLists.txt for Windows builds, after the program targets.

include(${CMAKE_CURRENT_LIST_DIR}/windows-note.cmake)

set(REFRESH_PACKAGE_DIR refresh-icons-${PROJECT_VERSION}-windows-x64)
# Both guides from one table of steps; they name the page file path that this build compiles in.
refresh_deploy_guides(${PROJECT_SOURCE_DIR}/packaging/windows/deploy-steps.txt
                      ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/refresh-icons-logged.cmd
               ${PROJECT_BINARY_DIR}/packaging/refresh-icons-logged.cmd @ONLY
               NEWLINE_STYLE CRLF)

install(TARGETS refresh-icons set-page-file RUNTIME DESTINATION . COMPONENT windows_package)
install(FILES ${PROJECT_BINARY_DIR}/packaging/DEPLOY.txt ${PROJECT_BINARY_DIR}/packaging/DEPLOY.ja.txt
              ${PROJECT_BINARY_DIR}/packaging/refresh-icons-logged.cmd
        DESTINATION . COMPONENT windows_package)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME refresh-icons)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${REFRESH_PACKAGE_DIR})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# Every file in one folder of the zip's own, as "Extract All" users expect.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only the programs and their notes: the codec's library, headers and CMake package are
# installed for developers and stay out of the zip.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windows_package;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
