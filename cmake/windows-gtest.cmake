# GoogleTest for the Windows cross build, built at configure time from the sources that
# Debian's `googletest` package installs (/usr/src/googletest), with this build's toolchain,
# into a prefix inside the build tree. Afterwards find_package(GTest) finds that prefix and
# GTest::gtest_main and GTest::gmock work as on Linux. A later configure skips the build while
# the stamp (sources, toolchain, compiler) still matches.
#
# Included by the top-level CMakeLists.txt when cross-compiling for Windows with tests.

set(REFRESH_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources to cross-build for Windows")
set(_gtest_build ${PROJECT_BINARY_DIR}/_deps/gtest-build)
set(_gtest_prefix ${PROJECT_BINARY_DIR}/_deps/gtest-prefix)
set(_gtest_stamp ${_gtest_prefix}/refresh-gtest.stamp)

if(NOT EXISTS ${REFRESH_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${REFRESH_GTEST_SOURCE_DIR}: "
                      "install Debian's googletest package (scripts/install-deps --windows)")
endif()

# The toolchain file makes CMAKE_TOOLCHAIN_FILE absolute, for the GoogleTest build's own trees.
set(_gtest_toolchain ${CMAKE_TOOLCHAIN_FILE})

file(READ ${REFRESH_GTEST_SOURCE_DIR}/CMakeLists.txt _gtest_lists)
string(MD5 _gtest_lists_hash "${_gtest_lists}")
string(CONCAT _gtest_stamp_text "${REFRESH_GTEST_SOURCE_DIR} ${_gtest_lists_hash}\n"
       "${_gtest_toolchain}\n" "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION}\n")
set(_gtest_old_stamp "")
if(EXISTS ${_gtest_stamp})
  file(READ ${_gtest_stamp} _gtest_old_stamp)
endif()

if(NOT _gtest_old_stamp STREQUAL _gtest_stamp_text)
  message(STATUS "Cross-building GoogleTest from ${REFRESH_GTEST_SOURCE_DIR}")
  string(TIMESTAMP _gtest_start "%s")
  file(REMOVE_RECURSE ${_gtest_build} ${_gtest_prefix})
  # Built as Release whatever this build's type: the static libraries link into either.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${REFRESH_GTEST_SOURCE_DIR} -B ${_gtest_build}
            -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            -DCMAKE_TOOLCHAIN_FILE=${_gtest_toolchain}
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${_gtest_prefix}
            -DCMAKE_CXX_STANDARD=20 -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    OUTPUT_VARIABLE _gtest_out ERROR_VARIABLE _gtest_out RESULT_VARIABLE _gtest_result)
  if(_gtest_result EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${_gtest_build} --target install
                    OUTPUT_VARIABLE _gtest_out ERROR_VARIABLE _gtest_out
                    RESULT_VARIABLE _gtest_result)
  endif()
  if(NOT _gtest_result EQUAL 0)
    message(FATAL_ERROR "Cross-building GoogleTest failed:\n${_gtest_out}")
  endif()
  file(WRITE ${_gtest_stamp} "${_gtest_stamp_text}")
  string(TIMESTAMP _gtest_end "%s")
  math(EXPR _gtest_seconds "${_gtest_end} - ${_gtest_start}")
  message(STATUS "Cross-building GoogleTest - done in ${_gtest_seconds} s")
endif()

# With CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY, packages are found only under the find roots.
list(APPEND CMAKE_FIND_ROOT_PATH ${_gtest_prefix})
list(APPEND CMAKE_PREFIX_PATH ${_gtest_prefix})
