#include "platform/messages.h"

namespace platform {

std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string PathMessage(std::string_view what, const std::filesystem::path& path,
                        std::string_view reason) {
  std::string message(what);
  message += ' ';
  message += PathText(path);
  message += ": ";
  message += reason;
  return message;
}

}  // namespace platform
