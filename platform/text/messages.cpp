#include "platform/messages.h"

#include <array>

namespace platform {
namespace {

constexpr std::array<char, 16> kHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

constexpr bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += "\\x";
      escaped += kHexDigits[byte >> 4];
      escaped += kHexDigits[byte & 0xF];
    }
  }
  return escaped;
}

std::string Quoted(std::string_view text) {
  if (text.size() <= kMaxQuotedBytes) return EscapeControls(text);
  std::size_t cut = kMaxQuotedBytes;
  while (cut > 0 && IsUtf8Continuation(text[cut])) --cut;
  return EscapeControls(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) +
         " more bytes)";
}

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
