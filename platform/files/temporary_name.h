#pragma once
// The temporary file that a file replacement writes beside its target: ".NAME.PID.N.tmp", NAME
// the target's file name, PID the writer's process id, N a number of the writer's own.

#include <cstdint>
#include <filesystem>

namespace platform {

// The directory that holds path: "." for a bare file name.
std::filesystem::path DirectoryOf(const std::filesystem::path& path);

// A name for a temporary file beside target that no other writer of this process (a number
// that grows with each call) or of another process (process_id, this process's id) picks at
// the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& target, std::uint64_t process_id);

// The process id in name when name is a file name that TemporaryName gives for a target
// called target_name and its id is at most max_process_id; 0 otherwise.
std::uint64_t TemporaryNameOwner(const std::filesystem::path& name,
                                 const std::filesystem::path& target_name,
                                 std::uint64_t max_process_id);

}  // namespace platform
