#pragma once
// The directory that holds the running executable, whatever the working directory is.

#include <filesystem>

namespace platform {

// Throws std::runtime_error when the system cannot tell.
std::filesystem::path ProgramDirectory();

}  // namespace platform
