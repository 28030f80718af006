# Installs the build tree into a fresh prefix, then configures, builds and runs the consumer
# project against it. Run with cmake -P and these variables:
#   BUILD_DIR      the build tree to install
#   CONSUMER_DIR   the consumer project's sources
#   WORK_DIR       scratch directory (emptied first)
#   GENERATOR, CXX_COMPILER, CXX_FLAGS  passed on to the consumer's configuration
#   TOOLCHAIN_FILE, EMULATOR, EXE_SUFFIX  for a cross build (may be empty): the toolchain, the
#                  command that runs the consumer ("|" between its words), the ".exe"
#   PKG_CONFIG     pkg-config, for a second consumer built by hand from the installed
#                  url_encode.pc (may be empty: skipped)

function(run)
  execute_process(COMMAND ${ARGV} COMMAND_ECHO STDOUT COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/build")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
# Every installed library is named for the codec, so that it cannot clash with another package's.
file(GLOB libraries RELATIVE "${prefix}/lib" "${prefix}/lib/*.a")
if(NOT libraries)
  message(FATAL_ERROR "no library installed in ${prefix}/lib")
endif()
foreach(library IN LISTS libraries)
  if(NOT library MATCHES "^liburl_encode")
    message(FATAL_ERROR "${prefix}/lib/${library} is not named for the codec")
  endif()
endforeach()
set(cross_args "")
if(TOOLCHAIN_FILE)
  # A cross toolchain finds packages only under its find roots: name the package directly.
  set(cross_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}"
                 "-Durl_encode_DIR=${prefix}/lib/cmake/url_encode")
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${consumer_build}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${cross_args})
run("${CMAKE_COMMAND}" --build "${consumer_build}")
run(${emulator} "${consumer_build}/url_encode_consumer${EXE_SUFFIX}")

# The same consumer built without CMake, as `g++ main.cpp $(pkg-config --cflags --libs url_encode)`.
if(PKG_CONFIG)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${prefix}/lib/pkgconfig"
                          "${PKG_CONFIG}" --cflags --libs url_encode
                  OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  set(by_hand "${WORK_DIR}/url_encode_consumer_pkg_config${EXE_SUFFIX}")
  run("${CXX_COMPILER}" -std=c++20 ${cxx_flags} "${CONSUMER_DIR}/main.cpp" -o "${by_hand}"
      ${pc_flags})
  run(${emulator} "${by_hand}")
endif()
