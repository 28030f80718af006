# Builds the consumer project that adds this source tree with add_subdirectory, with libcurl
# unavailable, then checks that its default target compiled nothing but the codec, its code page
# library and the consumer, and runs the consumer. Run with cmake -P and these variables:
#   SOURCE_DIR     this project's sources
#   CONSUMER_DIR   the consumer project's sources
#   CONSUMER_MAIN  the consumer's main.cpp
#   WORK_DIR       scratch directory (emptied first)
#   GENERATOR, CXX_COMPILER, CXX_FLAGS  passed on to the consumer's configuration
#   TOOLCHAIN_FILE, EMULATOR, EXE_SUFFIX  for a cross build (may be empty): the toolchain, the
#                  command that runs the consumer ("|" between its words), the ".exe"

function(run)
  execute_process(COMMAND ${ARGV} COMMAND_ECHO STDOUT COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")
set(cross_args "")
if(TOOLCHAIN_FILE)
  set(cross_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${build}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON "-DREFRESH_SOURCE_DIR=${SOURCE_DIR}"
    "-DCONSUMER_MAIN=${CONSUMER_MAIN}" ${cross_args})
run("${CMAKE_COMMAND}" --build "${build}")

# Every object file the default target made belongs to the codec, its code page library or the
# consumer.
file(GLOB_RECURSE objects RELATIVE "${build}" "${build}/*.o" "${build}/*.obj")
if(NOT objects)
  message(FATAL_ERROR "the consumer's build in ${build} compiled nothing")
endif()
foreach(object IN LISTS objects)
  if(NOT object MATCHES "/(url_encode|url_encode_codepage|url_encode_consumer)\\.dir/")
    message(FATAL_ERROR "the consumer's default target compiled ${object}, which is not the "
                        "codec's")
  endif()
endforeach()

string(REPLACE "|" ";" emulator "${EMULATOR}")
run(${emulator} "${build}/url_encode_consumer${EXE_SUFFIX}")
