#include "platform/messages.h"

#include <array>
#include <cstddef>

namespace platform {
namespace {

constexpr std::array<char, 16> kHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

constexpr unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

constexpr bool IsUtf8Continuation(char c) { return (Byte(c) & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that text begins with (RFC 3629: no overlong form, no
// surrogate, nothing above U+10FFFF); 0 when it begins with none. text is not empty.
std::size_t Utf8SequenceLength(std::string_view text) {
  const unsigned char lead = Byte(text[0]);
  if (lead < 0x80) return 1;
  // The second byte's range depends on the lead byte; the others are any continuation byte.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (Byte(text[1]) < low || Byte(text[1]) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsUtf8Continuation(text[i])) return 0;
  }
  return length;
}

void AppendHexEscape(std::string& out, std::string_view prefix, unsigned value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

// Whether c ends the authority of a URL (host, port, user name and password), as URL parsers
// read it: the path, the query or the fragment begins. Nothing else ends it, so that a password
// holding any other character (a space, a quote, "^", "|", "\\", a backquote) is hidden whole.
constexpr bool EndsAuthority(char c) {
  constexpr std::string_view kEnds = "/?#";
  return kEnds.find(c) != std::string_view::npos;
}

// text with the password of every URL in it ("scheme://user:password@host") shown as "***": the
// user information is everything between "//" and the last "@" before the authority's end, and
// the password is what follows the first ":" in it.
std::string WithoutPasswords(std::string_view text) {
  constexpr std::string_view kSchemeEnd = "://";
  constexpr std::string_view kHidden = "***";
  std::string out;
  std::size_t done = 0;  // text before this is in out
  for (std::size_t at = text.find(kSchemeEnd); at != std::string_view::npos;
       at = text.find(kSchemeEnd, at)) {
    const std::size_t start = at + kSchemeEnd.size();
    std::size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    const std::string_view authority = text.substr(start, end - start);
    const std::size_t user_end = authority.rfind('@');
    const std::size_t colon = authority.substr(0, user_end).find(':');
    if (user_end != std::string_view::npos && colon != std::string_view::npos &&
        colon + 1 < user_end) {
      out += text.substr(done, start + colon + 1 - done);
      out += kHidden;
      done = start + user_end;
    }
    // The next URL may begin where this authority ends: "http://ahttp://u:p@h" has a "://"
    // whose ":" is the authority's last character.
    at = end > start ? end - 1 : start;
  }
  out += text.substr(done);
  return out;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const unsigned char byte = Byte(c);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        AppendHexEscape(escaped, "\\x", byte, 2);
        ++i;
      } else if (length == 2 && byte == 0xC2 && Byte(text[i + 1]) < 0xA0) {
        AppendHexEscape(escaped, "\\u", Byte(text[i + 1]), 4);  // U+0080..U+009F
        i += 2;
      } else {
        escaped += text.substr(i, length);
        i += length;
      }
      continue;
    }
    if (byte >= 0x20 && byte != 0x7F) {
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      AppendHexEscape(escaped, "\\x", byte, 2);
    }
    ++i;
  }
  return escaped;
}

std::string Quoted(std::string_view raw) {
  const std::string shown = WithoutPasswords(raw);
  const std::string_view text = shown;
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
