# Installs the build tree into a fresh prefix, then configures, builds and runs the consumer
# project against it. Run with cmake -P and these variables:
#   BUILD_DIR      the build tree to install
#   CONSUMER_DIR   the consumer project's sources
#   WORK_DIR       scratch directory (emptied first)
#   GENERATOR, CXX_COMPILER, CXX_FLAGS  passed on to the consumer's configuration

function(run)
  execute_process(COMMAND ${ARGV} COMMAND_ECHO STDOUT COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/build")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
run("${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${consumer_build}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("${CMAKE_COMMAND}" --build "${consumer_build}")
run("${consumer_build}/url_encode_consumer")
