// Charsets through the Windows code page functions.
//
// The table of platform/text/charset_table.h maps a charset name to a Windows code page, converted
// by WideCharToMultiByte and MultiByteToWideChar, or to a conversion of the program's own
// (platform/text/converters.h): code page 932 on the shared tables, UTF-16, UTF-32, ASCII, and
// EUC-JP-MS, which no Windows code page equals (20932 lacks the NEC row 13 and the IBM
// extensions).
//
// Valid input is converted in one call of the system; only a block that the system refuses is
// looked at character by character, to find the bytes that are no text.

#include "platform/charset.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codepage/append_written.h"
#include "codepage/utf16.h"
#include "platform/text/charset_table.h"
#include "platform/text/converters.h"

namespace platform {
namespace {

using charsets::Conversion;
using charsets::kGb18030CodePage;
using charsets::kUtf8CodePage;

// The row of the charset called name, if this system has it.
const charsets::Charset* FindCharset(std::string_view name) {
  const charsets::Charset* charset = charsets::Find(name);
  if (charset == nullptr || charset->on_windows == Conversion::kNone) return nullptr;
  if (charset->on_windows == Conversion::kSystem && !::IsValidCodePage(charset->code_page)) {
    return nullptr;
  }
  return charset;
}

const charsets::Charset& CharsetNamed(std::string_view name) {
  const charsets::Charset* charset = FindCharset(name);
  if (charset == nullptr) throw std::runtime_error("unknown charset \"" + std::string(name) + "\"");
  return *charset;
}

[[noreturn]] void ThrowConversionError(const char* function, UINT code_page,
                                       DWORD error = ::GetLastError()) {
  throw std::runtime_error(std::string("conversion with code page ") + std::to_string(code_page) +
                           " failed: " + function + " gave system error " + std::to_string(error));
}

// Code units or bytes handed to the system at a time: its lengths are ints.
constexpr std::size_t kMaxSystemRun = std::size_t{1} << 28;

// ---------------------------------------------------------------------------------------------
// Code pages: encoding

// Code pages that hold every character, whose functions take no default character.
constexpr bool HoldsEveryCharacter(UINT code_page) {
  return code_page == kUtf8CodePage || code_page == kGb18030CodePage;
}

// Appends the bytes of run, which holds no surrogate but in valid pairs (and those only for a
// code page that holds every character), a character that the code page cannot hold as "?".
void AppendCodePageBytes(std::u16string_view run, UINT code_page, std::string& out) {
  const bool every = HoldsEveryCharacter(code_page);
  const DWORD flags = every ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* const default_character = every ? nullptr : "?";
  while (!run.empty()) {
    const std::size_t units = codepage::WholeCharacterPrefix(run, kMaxSystemRun);
    const auto* const wide = reinterpret_cast<const wchar_t*>(run.data());
    const std::size_t used = out.size();
    out.resize(used + units * (every ? 4 : 2));
    const int n =
        ::WideCharToMultiByte(code_page, flags, wide, static_cast<int>(units), out.data() + used,
                              static_cast<int>(out.size() - used), default_character, nullptr);
    if (n <= 0) ThrowConversionError("WideCharToMultiByte", code_page);
    out.resize(used + static_cast<std::size_t>(n));
    run.remove_prefix(units);
  }
}

std::string EncodeCodePage(std::u16string_view text, UINT code_page) {
  std::string out;
  out.reserve(text.size());
  ForEachSystemRun(
      text, HoldsEveryCharacter(code_page),
      [&](std::u16string_view run) { AppendCodePageBytes(run, code_page, out); }, out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Code pages: decoding

// The bytes of one character of the code page as its first byte announces them; a byte that
// starts none is one.
class CharacterLengths {
 public:
  explicit CharacterLengths(UINT code_page) : code_page_(code_page) {
    CPINFO info{};
    if (code_page != kUtf8CodePage && ::GetCPInfo(code_page, &info) && info.MaxCharSize > 1) {
      for (unsigned b = 0; b < 0x100; ++b) {
        lead_[b] = ::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(b)) != 0;
      }
    }
  }

  std::size_t At(std::string_view bytes, std::size_t i) const {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (code_page_ == kUtf8CodePage) {
      if (b >= 0xC2 && b <= 0xDF) return 2;
      if (b >= 0xE0 && b <= 0xEF) return 3;
      if (b >= 0xF0 && b <= 0xF4) return 4;
      return 1;
    }
    if (!lead_[b]) return 1;
    // GB18030's four-byte sequences have a digit as their second byte.
    if (code_page_ == kGb18030CodePage && i + 1 < bytes.size() && bytes[i + 1] >= '0' &&
        bytes[i + 1] <= '9') {
      return 4;
    }
    return 2;
  }

 private:
  UINT code_page_;
  std::array<bool, 0x100> lead_{};
};

// Appends the text of bytes, all of them valid, or returns false when the system finds some
// that are not.
bool AppendValidText(std::string_view bytes, UINT code_page, std::u16string& out) {
  if (bytes.empty()) return true;
  int n = 0;
  DWORD error = 0;
  // No code page gives more code units than bytes.
  codepage::AppendWritten(out, bytes.size(), [&](char16_t* units) {
    n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                              static_cast<int>(bytes.size()), reinterpret_cast<wchar_t*>(units),
                              static_cast<int>(bytes.size()));
    if (n > 0) return static_cast<std::size_t>(n);
    error = ::GetLastError();
    return std::size_t{0};
  });
  if (n > 0) return true;
  if (error == ERROR_NO_UNICODE_TRANSLATION) return false;
  ThrowConversionError("MultiByteToWideChar", code_page, error);
}

// Bytes that are tried in one call once the whole text has been refused.
constexpr std::size_t kBlockBytes = 4096;

std::u16string DecodeCodePage(std::string_view bytes, UINT code_page, InvalidBytes invalid) {
  std::u16string out;
  if (bytes.size() <= kMaxSystemRun && AppendValidText(bytes, code_page, out)) return out;
  const CharacterLengths lengths(code_page);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    while (end < bytes.size() && end - i < kBlockBytes) end += lengths.At(bytes, end);
    end = std::min(end, bytes.size());
    if (AppendValidText(bytes.substr(i, end - i), code_page, out)) {
      i = end;
      continue;
    }
    // Character by character through the refused block. A character that is no text gives up
    // its first byte only, and decoding goes on at the next byte.
    while (i < end) {
      const std::size_t length = std::min(lengths.At(bytes, i), bytes.size() - i);
      if (AppendValidText(bytes.substr(i, length), code_page, out)) {
        i += length;
      } else {
        out += InvalidUnit(bytes[i], invalid);
        ++i;
      }
    }
  }
  return out;
}

}  // namespace

bool IsKnownCharset(std::string_view name) { return FindCharset(name) != nullptr; }

std::string EncodeText(std::u16string_view text, std::string_view charset) {
  const charsets::Charset& c = CharsetNamed(charset);
  if (c.on_windows == Conversion::kSystem) return EncodeCodePage(text, c.code_page);
  return EncodeAs(c.on_windows, text);
}

std::u16string DecodeText(std::string_view bytes, std::string_view charset, InvalidBytes invalid) {
  const charsets::Charset& c = CharsetNamed(charset);
  if (c.on_windows == Conversion::kSystem) return DecodeCodePage(bytes, c.code_page, invalid);
  return DecodeAs(c.on_windows, bytes, invalid);
}

}  // namespace platform
