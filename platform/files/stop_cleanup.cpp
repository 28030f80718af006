/*
 * Defines the process-wide stop objects, constant-initialized so that they are ready before any
 * dynamic initializer runs.
 */
#include "platform/files/stop_cleanup.h"

namespace platform {

constinit TemporaryPathTable temporary_files_to_remove;
constinit StopLine stop_line;

}  // namespace platform
