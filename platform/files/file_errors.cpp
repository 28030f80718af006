/*
 * Turns a failed file operation into message text, which the throwing functions here wrap in
 * std::runtime_error.
 */
#include "platform/files/file_errors.h"

#include <stdexcept>

#include "platform/messages.h"

namespace platform {

std::string SystemErrorMessage(std::string_view what, const std::filesystem::path& path, int code) {
  return PathMessage(what, path, SystemErrorReason(code));
}

void ThrowPath(std::string_view what, const std::filesystem::path& path, std::string_view reason) {
  throw std::runtime_error(PathMessage(what, path, reason));
}

void ThrowSystemError(std::string_view what, const std::filesystem::path& path, int code) {
  // code was passed by value, so building the message cannot change it even if errno is
  // overwritten meanwhile.
  throw std::runtime_error(SystemErrorMessage(what, path, code));
}

}  // namespace platform
