// The report's quoting of outside text (platform::Quoted, platform::EscapeControls). Whatever
// the input, what they give is valid UTF-8 (by a decoder of the target's own, RFC 3629) and holds
// no control character: no C0 control, no DEL, no C1 control (U+0080 to U+009F).
//
// And a URL's password never shows. The first input byte splits the rest into six pieces: text
// before the URL, its scheme, user name, password, host and what follows; each piece is cut to
// what a URL parser reads in it (no "/", "?" or "#" in the authority, no "@" in the host), and
// the pieces around the password are made ASCII without a backslash while the password's bytes
// are made 0x80 or above. Then the quoted URL
// - is the same whatever the password is (here: with the password "x" in its place), and
// - holds no byte of the password: no byte above 0x7F and no escape of one ("\x80".."\xFF",
//   "\u0080".."\u009F"), which only the password's bytes could give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/messages.h"

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// The length of the valid UTF-8 sequence at text[i], 0 for none; and the code point in code.
std::size_t Utf8At(std::string_view text, std::size_t i, char32_t& code) {
  const unsigned char lead = Byte(text[i]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((Byte(text[i + k]) & 0xC0) != 0x80) return 0;
    code = code << 6 | (Byte(text[i + k]) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Valid UTF-8 holding no control character.
bool IsCleanText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8At(text, i, code);
    if (length == 0) return false;
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) return false;
    i += length;
  }
  return true;
}

// piece with every byte that ends the part it stands in taken out, and made ASCII without a
// backslash, so that every backslash of the quoted text begins an escape (or, for a password,
// made 0x80 or above).
std::string Cleaned(std::string_view piece, std::string_view ends, bool high) {
  std::string out;
  for (const char c : piece) {
    const char b = static_cast<char>(high ? (Byte(c) | 0x80) : (Byte(c) & 0x7F));
    if (ends.find(b) == std::string_view::npos && (high || b != '\\')) out += b;
  }
  return out;
}

// Whether quoted holds a byte above 0x7F or an escape of one.
bool ShowsAHighByte(std::string_view quoted) {
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (Byte(quoted[i]) > 0x7F) return true;
    if (quoted[i] != '\\' || i + 2 >= quoted.size()) continue;
    const char kind = quoted[i + 1];
    const char digit = quoted[i + 2];
    if (kind == 'x' && ((digit >= '8' && digit <= '9') || (digit >= 'A' && digit <= 'F'))) {
      return true;
    }
    if (kind == 'u' && quoted.substr(i + 2, 2) == "00") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsBytes(data, size);
  FUZZ_CHECK(IsCleanText(platform::EscapeControls(bytes)));
  FUZZ_CHECK(IsCleanText(platform::Quoted(bytes)));
  if (size < 1) return 0;

  // Six pieces of the rest, cut where the cut sequence says.
  fuzz::CutSequence cuts(data[0]);
  std::string_view rest = bytes.substr(1);
  std::string_view pieces[6];
  for (std::string_view& piece : pieces) {
    const std::size_t length = rest.empty() ? 0 : cuts.Below(rest.size() + 1);
    piece = rest.substr(0, length);
    rest.remove_prefix(length);
  }
  const std::string before = Cleaned(pieces[0], "", false);
  std::string scheme = Cleaned(pieces[1], ":/?#", false);
  if (scheme.empty()) scheme = "http";
  const std::string user = Cleaned(pieces[2], ":/?#", false);
  const std::string password = Cleaned(pieces[3], "/?#", true);
  const std::string host = Cleaned(pieces[4], "@/?#", false);
  std::string after = Cleaned(pieces[5], "", false);
  if (!after.empty() && std::string_view("/?#").find(after[0]) == std::string_view::npos) {
    after.insert(0, "/");
  }
  if (password.empty()) return 0;
  const auto url = [&](std::string_view secret) {
    return before + scheme + "://" + user + ":" + std::string(secret) + "@" + host + after;
  };
  const std::string quoted = platform::Quoted(url(password));
  FUZZ_CHECK(IsCleanText(quoted));
  FUZZ_CHECK(quoted == platform::Quoted(url("x")));
  FUZZ_CHECK(!ShowsAHighByte(quoted));
  return 0;
}
