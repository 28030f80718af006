// Charsets through the Windows code page functions.
//
// A charset name maps to a Windows code page, converted by WideCharToMultiByte and
// MultiByteToWideChar, or to a conversion of its own: code page 932 runs on the shared tables of
// platform/codepage.h, UTF-16, UTF-32 and ASCII are converted here, and EUC-JP-MS, which no Windows
// code page equals (20932 lacks the NEC row 13 and the IBM extensions), goes through code page 932
// and the generated EUC-JP-MS table of platform/eucjp_transcoder.h, which decoding inverts.
//
// Valid input is converted in one call of the system; only a block that the system refuses is
// looked at character by character, to find the bytes that are no text.

#include "platform/charset.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/charset_name.h"
#include "platform/codepage.h"
#include "platform/eucjp_transcoder.h"
#include "platform/utf16.h"

namespace platform {
namespace {

constexpr char kQuestionMark = '?';

// ---------------------------------------------------------------------------------------------
// Charset names

enum class Kind {
  kCodePage,  // a Windows code page
  kCp932,     // code page 932 through the shared tables
  kEucJpMs,   // EUC-JP with the Windows vendor rows
  kUtf16Le,
  kUtf16Be,
  kUtf16,  // byte order mark, else little-endian, as glibc reads and writes it
  kUtf32Le,
  kUtf32Be,
  kUtf32,  // byte order mark, else little-endian, as glibc reads and writes it
  kAscii,
};

struct Charset {
  std::string_view name;  // upper case, without "-" and "_"
  Kind kind;
  UINT code_page;  // for kCodePage
};

constexpr UINT kUtf8CodePage = 65001;
constexpr UINT kGb18030CodePage = 54936;

constexpr std::array<Charset, 78> kCharsets{{
    {"UTF8", Kind::kCodePage, kUtf8CodePage},
    {"CP65001", Kind::kCodePage, kUtf8CodePage},
    {"CP932", Kind::kCp932, 932},
    {"MS932", Kind::kCp932, 932},
    {"WINDOWS31J", Kind::kCp932, 932},
    {"CSWINDOWS31J", Kind::kCp932, 932},
    {"SHIFTJIS", Kind::kCp932, 932},
    {"SJIS", Kind::kCp932, 932},
    {"MSKANJI", Kind::kCp932, 932},
    {"CSSHIFTJIS", Kind::kCp932, 932},
    {"EUCJPMS", Kind::kEucJpMs, 0},
    {"EUCJPWIN", Kind::kEucJpMs, 0},
    {"EUCJPOPEN", Kind::kEucJpMs, 0},
    {"EUCJP", Kind::kCodePage, 20932},
    {"UJIS", Kind::kCodePage, 20932},
    {"CSEUCPKDFMTJAPANESE", Kind::kCodePage, 20932},
    {"UTF16LE", Kind::kUtf16Le, 0},
    {"UTF16BE", Kind::kUtf16Be, 0},
    {"UTF16", Kind::kUtf16, 0},
    {"UTF32LE", Kind::kUtf32Le, 0},
    {"UTF32BE", Kind::kUtf32Be, 0},
    {"UTF32", Kind::kUtf32, 0},
    {"USASCII", Kind::kAscii, 0},
    {"ASCII", Kind::kAscii, 0},
    {"ANSIX3.41968", Kind::kAscii, 0},
    {"ISO646US", Kind::kAscii, 0},
    {"CSASCII", Kind::kAscii, 0},
    {"ISO88591", Kind::kCodePage, 28591},
    {"LATIN1", Kind::kCodePage, 28591},
    {"L1", Kind::kCodePage, 28591},
    {"CP819", Kind::kCodePage, 28591},
    {"IBM819", Kind::kCodePage, 28591},
    {"CSISOLATIN1", Kind::kCodePage, 28591},
    {"ISO88592", Kind::kCodePage, 28592},
    {"ISO88593", Kind::kCodePage, 28593},
    {"ISO88594", Kind::kCodePage, 28594},
    {"ISO88595", Kind::kCodePage, 28595},
    {"ISO88596", Kind::kCodePage, 28596},
    {"ISO88597", Kind::kCodePage, 28597},
    {"ISO88598", Kind::kCodePage, 28598},
    {"ISO88599", Kind::kCodePage, 28599},
    {"ISO885913", Kind::kCodePage, 28603},
    {"ISO885915", Kind::kCodePage, 28605},
    {"LATIN9", Kind::kCodePage, 28605},
    {"WINDOWS1250", Kind::kCodePage, 1250},
    {"WINDOWS1251", Kind::kCodePage, 1251},
    {"WINDOWS1252", Kind::kCodePage, 1252},
    {"WINDOWS1253", Kind::kCodePage, 1253},
    {"WINDOWS1254", Kind::kCodePage, 1254},
    {"WINDOWS1255", Kind::kCodePage, 1255},
    {"WINDOWS1256", Kind::kCodePage, 1256},
    {"WINDOWS1257", Kind::kCodePage, 1257},
    {"WINDOWS1258", Kind::kCodePage, 1258},
    {"CP1250", Kind::kCodePage, 1250},
    {"CP1251", Kind::kCodePage, 1251},
    {"CP1252", Kind::kCodePage, 1252},
    {"CP1253", Kind::kCodePage, 1253},
    {"CP1254", Kind::kCodePage, 1254},
    {"CP1255", Kind::kCodePage, 1255},
    {"CP1256", Kind::kCodePage, 1256},
    {"CP1257", Kind::kCodePage, 1257},
    {"CP1258", Kind::kCodePage, 1258},
    {"KOI8R", Kind::kCodePage, 20866},
    {"KOI8U", Kind::kCodePage, 21866},
    {"GBK", Kind::kCodePage, 936},
    {"CP936", Kind::kCodePage, 936},
    {"GB2312", Kind::kCodePage, 936},
    {"EUCCN", Kind::kCodePage, 936},
    {"GB18030", Kind::kCodePage, kGb18030CodePage},
    {"BIG5", Kind::kCodePage, 950},
    {"CP950", Kind::kCodePage, 950},
    {"EUCKR", Kind::kCodePage, 949},
    {"CP949", Kind::kCodePage, 949},
    {"UHC", Kind::kCodePage, 949},
    {"KSC56011987", Kind::kCodePage, 949},
    {"ISO885914", Kind::kCodePage, 28604},
    {"ISO885916", Kind::kCodePage, 28606},
    {"WINDOWS874", Kind::kCodePage, 874},
}};

// The charset called name, if this system has it.
const Charset* FindCharset(std::string_view name) {
  for (const Charset& charset : kCharsets) {
    if (!CharsetNameIs(name, charset.name)) continue;
    if (charset.kind == Kind::kCodePage && !::IsValidCodePage(charset.code_page)) return nullptr;
    return &charset;
  }
  return nullptr;
}

const Charset& CharsetNamed(std::string_view name) {
  const Charset* charset = FindCharset(name);
  if (charset == nullptr) throw std::runtime_error("unknown charset \"" + std::string(name) + "\"");
  return *charset;
}

constexpr char16_t InvalidUnit(char byte, InvalidBytes invalid) {
  return invalid == InvalidBytes::kEscape ? ByteEscape(byte) : kReplacementCharacter;
}

[[noreturn]] void ThrowConversionError(const char* function, UINT code_page) {
  throw std::runtime_error(std::string("conversion with code page ") + std::to_string(code_page) +
                           " failed: " + function + " gave system error " +
                           std::to_string(::GetLastError()));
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
    const std::size_t units = WholeCharacterPrefix(run, kMaxSystemRun);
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
  const bool pairs = HoldsEveryCharacter(code_page);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size()) {
      if (!IsSurrogate(text[end])) {
        ++end;
      } else if (pairs && PairAt(text, end)) {
        end += 2;
      } else {
        break;
      }
    }
    if (end != i) {
      AppendCodePageBytes(text.substr(i, end - i), code_page, out);
      i = end;
      continue;
    }
    // A surrogate that the system is not given: a byte escape, a pair that the code page
    // cannot hold, or a lone one.
    const char16_t c = text[i];
    if (IsByteEscape(c)) {
      out += EscapedByte(c);
      ++i;
    } else {
      out += kQuestionMark;
      i += PairAt(text, i) ? 2 : 1;
    }
  }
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
  const std::size_t used = out.size();
  out.resize(used + bytes.size());  // no code page gives more code units than bytes
  const int n = ::MultiByteToWideChar(
      code_page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
      reinterpret_cast<wchar_t*>(out.data() + used), static_cast<int>(bytes.size()));
  if (n <= 0) {
    out.resize(used);
    if (::GetLastError() == ERROR_NO_UNICODE_TRANSLATION) return false;
    ThrowConversionError("MultiByteToWideChar", code_page);
  }
  out.resize(used + static_cast<std::size_t>(n));
  return true;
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

// ---------------------------------------------------------------------------------------------
// US-ASCII

std::string EncodeAscii(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (IsByteEscape(c)) {
      out += EscapedByte(c);
    } else {
      out += kQuestionMark;
      if (PairAt(text, i)) ++i;
    }
  }
  return out;
}

std::u16string DecodeAscii(std::string_view bytes, InvalidBytes invalid) {
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = b < 0x80 ? static_cast<char16_t>(b) : InvalidUnit(bytes[i], invalid);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// UTF-16

void AppendUnit(char16_t unit, bool big_endian, std::string& out) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += big_endian ? high : low;
  out += big_endian ? low : high;
}

std::string EncodeUtf16(std::u16string_view text, bool big_endian, bool byte_order_mark) {
  std::string out;
  out.reserve(text.size() * 2 + 2);
  if (byte_order_mark) AppendUnit(u'\uFEFF', big_endian, out);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (PairAt(text, i)) {
      AppendUnit(c, big_endian, out);
      AppendUnit(text[++i], big_endian, out);
    } else if (IsByteEscape(c)) {
      out += EscapedByte(c);
    } else if (IsSurrogate(c)) {
      AppendUnit(u'?', big_endian, out);
    } else {
      AppendUnit(c, big_endian, out);
    }
  }
  return out;
}

// An unpaired surrogate or an odd last byte is one invalid unit: one U+FFFD, or the escapes of
// its bytes.
std::u16string DecodeUtf16(std::string_view bytes, bool big_endian, InvalidBytes invalid) {
  const auto unit_at = [&](std::size_t i) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
  };
  const auto append_invalid = [&](std::size_t i, std::size_t length, std::u16string& out) {
    if (invalid == InvalidBytes::kReplace) {
      out += kReplacementCharacter;
      return;
    }
    for (std::size_t k = 0; k < length; ++k) out += ByteEscape(bytes[i + k]);
  };
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  std::size_t i = 0;
  for (; i + 2 <= bytes.size(); i += 2) {
    const char16_t unit = unit_at(i);
    if (!IsSurrogate(unit)) {
      out += unit;
    } else if (IsHighSurrogate(unit) && i + 4 <= bytes.size() && IsLowSurrogate(unit_at(i + 2))) {
      out += unit;
      out += unit_at(i + 2);
      i += 2;
    } else {
      append_invalid(i, 2, out);
    }
  }
  if (i < bytes.size()) append_invalid(i, 1, out);
  return out;
}

std::u16string DecodeUtf16WithMark(std::string_view bytes, InvalidBytes invalid) {
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true, invalid);
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false, invalid);
  return DecodeUtf16(bytes, false, invalid);
}

// ---------------------------------------------------------------------------------------------
// UTF-32

constexpr char32_t kMaxCodePoint = 0x10FFFF;

void AppendUtf32Unit(char32_t unit, bool big_endian, std::string& out) {
  for (int k = 0; k < 4; ++k) {
    const int shift = big_endian ? 24 - 8 * k : 8 * k;
    out += static_cast<char>((unit >> shift) & 0xFF);
  }
}

std::string EncodeUtf32(std::u16string_view text, bool big_endian, bool byte_order_mark) {
  std::string out;
  out.reserve(text.size() * 4 + 4);
  if (byte_order_mark) AppendUtf32Unit(U'\uFEFF', big_endian, out);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (PairAt(text, i)) {
      const char32_t high = c - 0xD800u;
      const char32_t low = text[++i] - 0xDC00u;
      AppendUtf32Unit(0x10000 + (high << 10 | low), big_endian, out);
    } else if (IsByteEscape(c)) {
      out += EscapedByte(c);
    } else if (IsSurrogate(c)) {
      AppendUtf32Unit(U'?', big_endian, out);
    } else {
      AppendUtf32Unit(c, big_endian, out);
    }
  }
  return out;
}

// A unit above U+10FFFF, a surrogate or a cut last unit is one invalid unit: one U+FFFD, or the
// escapes of its bytes.
std::u16string DecodeUtf32(std::string_view bytes, bool big_endian, InvalidBytes invalid) {
  const auto unit_at = [&](std::size_t i) {
    char32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int shift = big_endian ? 24 - 8 * k : 8 * k;
      unit |= static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])) << shift;
    }
    return unit;
  };
  const auto append_invalid = [&](std::size_t i, std::size_t length, std::u16string& out) {
    if (invalid == InvalidBytes::kReplace) {
      out += kReplacementCharacter;
      return;
    }
    for (std::size_t k = 0; k < length; ++k) out += ByteEscape(bytes[i + k]);
  };
  std::u16string out;
  out.reserve(bytes.size() / 4 + 1);
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    const char32_t unit = unit_at(i);
    if (unit > kMaxCodePoint || (unit >= 0xD800 && unit <= 0xDFFF)) {
      append_invalid(i, 4, out);
    } else if (unit >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((unit - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((unit - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(unit);
    }
  }
  if (i < bytes.size()) append_invalid(i, bytes.size() - i, out);
  return out;
}

std::u16string DecodeUtf32WithMark(std::string_view bytes, InvalidBytes invalid) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\0\0\xFE\xFF"sv)) return DecodeUtf32(bytes.substr(4), true, invalid);
  if (bytes.starts_with("\xFF\xFE\0\0"sv)) return DecodeUtf32(bytes.substr(4), false, invalid);
  return DecodeUtf32(bytes, false, invalid);
}

// ---------------------------------------------------------------------------------------------
// Code page 932

std::u16string DecodeCp932(std::string_view bytes, InvalidBytes invalid) {
  std::u16string out = FromLegacyBytes(bytes);
  // Valid code page 932 text has no lone low surrogates: every one is an invalid byte.
  if (invalid == InvalidBytes::kReplace) {
    std::replace_if(out.begin(), out.end(), IsLowSurrogate, kReplacementCharacter);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// EUC-JP-MS

// Text into EUC-JP-MS: code page 932 bytes, converted by the generated table. Byte escapes are
// their bytes as they are, outside the conversion.
std::string EncodeEucJpMs(std::u16string_view text) {
  EucJpTranscoder transcoder;
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !IsByteEscape(text[end])) ++end;
    if (end != i) {
      out += transcoder.Convert(ToLegacyBytes(text.substr(i, end - i)), true);
      i = end;
    }
    while (i < text.size() && IsByteEscape(text[i])) out += EscapedByte(text[i++]);
  }
  return out;
}

// The text of the two- and three-byte EUC-JP-MS codes: the table of code page 932 into
// EUC-JP-MS read backwards. Codes that no code page 932 character has are missing.
class EucJpMsDecodeTable {
 public:
  EucJpMsDecodeTable() {
    EucJpTranscoder transcoder;
    std::u16string scratch;
    for (unsigned lead = 0x80; lead < 0x100; ++lead) {
      const char lead_byte = static_cast<char>(lead);
      scratch.clear();
      if (AppendLegacyText(std::string_view(&lead_byte, 1), true, scratch) != 0) {
        Add(std::string(1, lead_byte), transcoder);
        continue;
      }
      for (unsigned trail = 0; trail < 0x100; ++trail) {
        Add(std::string{lead_byte, static_cast<char>(trail)}, transcoder);
      }
    }
  }

  // The character of the code at bytes[i] (of `length` bytes, 2 or 3); 0 when there is none.
  char16_t At(std::string_view bytes, std::size_t i, std::size_t length) const {
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (length == 2) return second < 0x80 ? 0 : two_[Index(bytes[i], bytes[i + 1])];
    const auto third = static_cast<unsigned char>(bytes[i + 2]);
    return second < 0x80 || third < 0x80 ? 0 : three_[Index(bytes[i + 1], bytes[i + 2])];
  }

 private:
  static std::size_t Index(char first, char second) {
    return (static_cast<unsigned char>(first) & 0x7F) << 7 |
           (static_cast<unsigned char>(second) & 0x7F);
  }

  // Enters the character of the code page 932 bytes cp932, if they are one.
  void Add(const std::string& cp932, EucJpTranscoder& transcoder) {
    const std::u16string text = FromLegacyBytes(cp932);
    if (text.size() != 1 || IsSurrogate(text[0])) return;
    const std::string_view euc = transcoder.Convert(cp932, true);
    const auto high = [&](std::size_t k) { return static_cast<unsigned char>(euc[k]) >= 0x80; };
    char16_t* entry = nullptr;
    if (euc.size() == 2 && high(0) && high(1)) {
      entry = &two_[Index(euc[0], euc[1])];
    } else if (euc.size() == 3 && euc[0] == '\x8F' && high(1) && high(2)) {
      entry = &three_[Index(euc[1], euc[2])];
    }
    // A character that code page 932 holds twice keeps its first code.
    if (entry != nullptr && *entry == 0) *entry = text[0];
  }

  std::array<char16_t, 0x4000> two_{};
  std::array<char16_t, 0x4000> three_{};
};

const EucJpMsDecodeTable& EucJpMsTable() {
  static const auto table = std::make_unique<const EucJpMsDecodeTable>();
  return *table;
}

// The bytes of the EUC-JP-MS code that starts with byte b: 2 after 0x8E and 0xA1 to 0xFE, 3
// after 0x8F; 0 for a byte that starts none.
constexpr std::size_t EucCodeLength(unsigned char b) {
  if (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) return 2;
  return b == 0x8F ? 3 : 0;
}

std::u16string DecodeEucJpMs(std::string_view bytes, InvalidBytes invalid) {
  const EucJpMsDecodeTable& table = EucJpMsTable();
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    const std::size_t length = EucCodeLength(b);
    const char16_t c = length != 0 && i + length <= bytes.size() ? table.At(bytes, i, length) : 0;
    if (c != 0) {
      out += c;
      i += length;
    } else {
      // Not the start of a valid code: the byte stands for itself, and decoding goes on at the
      // next one.
      out += InvalidUnit(bytes[i], invalid);
      ++i;
    }
  }
  return out;
}

}  // namespace

bool IsKnownCharset(std::string_view name) { return FindCharset(name) != nullptr; }

std::string EncodeText(std::u16string_view text, std::string_view charset) {
  const Charset& c = CharsetNamed(charset);
  switch (c.kind) {
    case Kind::kCodePage:
      return EncodeCodePage(text, c.code_page);
    case Kind::kCp932:
      return ToLegacyBytes(text);
    case Kind::kEucJpMs:
      return EncodeEucJpMs(text);
    case Kind::kUtf16Le:
      return EncodeUtf16(text, false, false);
    case Kind::kUtf16Be:
      return EncodeUtf16(text, true, false);
    case Kind::kUtf16:
      return EncodeUtf16(text, false, true);
    case Kind::kUtf32Le:
      return EncodeUtf32(text, false, false);
    case Kind::kUtf32Be:
      return EncodeUtf32(text, true, false);
    case Kind::kUtf32:
      return EncodeUtf32(text, false, true);
    case Kind::kAscii:
      return EncodeAscii(text);
  }
  throw std::logic_error("unhandled charset kind");
}

std::u16string DecodeText(std::string_view bytes, std::string_view charset, InvalidBytes invalid) {
  const Charset& c = CharsetNamed(charset);
  switch (c.kind) {
    case Kind::kCodePage:
      return DecodeCodePage(bytes, c.code_page, invalid);
    case Kind::kCp932:
      return DecodeCp932(bytes, invalid);
    case Kind::kEucJpMs:
      return DecodeEucJpMs(bytes, invalid);
    case Kind::kUtf16Le:
      return DecodeUtf16(bytes, false, invalid);
    case Kind::kUtf16Be:
      return DecodeUtf16(bytes, true, invalid);
    case Kind::kUtf16:
      return DecodeUtf16WithMark(bytes, invalid);
    case Kind::kUtf32Le:
      return DecodeUtf32(bytes, false, invalid);
    case Kind::kUtf32Be:
      return DecodeUtf32(bytes, true, invalid);
    case Kind::kUtf32:
      return DecodeUtf32WithMark(bytes, invalid);
    case Kind::kAscii:
      return DecodeAscii(bytes, invalid);
  }
  throw std::logic_error("unhandled charset kind");
}

std::string ToUtf8(std::u16string_view text) { return EncodeCodePage(text, kUtf8CodePage); }

}  // namespace platform
