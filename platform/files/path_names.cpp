#include "platform/path_names.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/messages.h"

namespace platform {
namespace {

constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }
constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The names that Windows opens as a device in every directory.
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The device that Windows opens for a part: its name up to the first dot (or a stream's colon),
// without the spaces before that, in any case ("con.txt", "Nul .log", "COM1").
std::optional<std::string> DeviceOf(std::string_view part) {
  std::string_view stem = part.substr(0, part.find_first_of(".:"));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  std::string upper;
  for (const char c : stem) upper += Upper(c);
  for (const std::string_view device : kDeviceNames) {
    if (upper == device) return upper;
  }
  return std::nullopt;
}

// Where the parts of path that a file system names begin: after a drive ("D:"), or after the
// server and share of a UNC path ("\\server\share").
std::size_t NamedPartsStart(std::string_view path) {
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') return 2;
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  std::size_t at = 2;
  for (int part = 0; part < 2 && at < path.size(); ++part) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    if (part == 0 && at < path.size()) ++at;
  }
  return at;
}

}  // namespace

std::optional<std::string> WindowsPathChange(std::string_view path) {
  if (path.starts_with("\\\\?\\")) return std::nullopt;
  std::size_t at = NamedPartsStart(path);
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    const std::string named = "its part \"" + std::string(part) + "\"";
    if (part.ends_with(' ')) return named + " ends in a space, which Windows drops";
    if (part.ends_with('.')) return named + " ends in a dot, which Windows drops";
    if (const std::optional<std::string> device = DeviceOf(part)) {
      return named + " is the device name " + *device + ", which Windows opens as a device";
    }
  }
  return std::nullopt;
}

void RequireNameAsWritten(const std::filesystem::path& path, std::string_view role) {
  // Windows, the one system whose paths separate their parts with "\".
  if constexpr (std::filesystem::path::preferred_separator == '\\') {
    const std::string text = PathText(path);
    if (const std::optional<std::string> change = WindowsPathChange(text)) {
      throw std::runtime_error(std::string(role) + " " + text +
                               " is a path that Windows would change: " + *change);
    }
  }
}

}  // namespace platform
