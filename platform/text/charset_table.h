#pragma once
// Every charset name that the program treats in a way of its own, one row each: how each system
// converts it, the bytes of its code units, and what a server that labels a response with it
// means. Adding a charset is adding a row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/charset_name.h"

namespace platform::charsets {

// How a system converts a charset.
enum class Conversion : std::uint8_t {
  kNone,    // the system does not know the name
  kSystem,  // the system's own conversion: iconv, or the row's Windows code page
  // iconv, with ASCII runs copied around it: a stateless charset whose multibyte sequences use
  // the bytes 0x80 to 0xFF only
  kSystemAsciiRuns,
  kCp932,    // the code page 932 tables (codepage/cp932.h)
  kEucJpMs,  // through code page 932 (codepage/eucjp_ms.h)
  kUtf16Le,  // platform/text/converters.h from here on
  kUtf16Be,
  kUtf16,  // a byte order mark, else little-endian
  kUtf32Le,
  kUtf32Be,
  kUtf32,  // a byte order mark, else little-endian
  kUtf8,
  kAscii,
};

struct Charset {
  // Compared as SameCharsetName compares, but for `response`.
  std::string_view name;
  // On Linux. A name that no row lists goes to iconv as it stands.
  Conversion on_linux;
  // On Windows, where a name that no row lists is unknown; code_page for kSystem.
  Conversion on_windows;
  std::uint16_t code_page;
  // The bytes of one code unit, which iconv skips whole when it is invalid, so that decoding stays
  // in step with the units after it.
  std::uint8_t unit_bytes;
  // The charset that a response labelled with exactly this name (any case, "-" and "_" as they
  // stand) is read in; empty for none. Japanese charsets are read in their Windows forms, which
  // hold the vendor characters.
  std::string_view response;
};

using enum Conversion;

inline constexpr std::uint16_t kUtf8CodePage = 65001;
inline constexpr std::uint16_t kGb18030CodePage = 54936;
inline constexpr std::uint16_t kEucJpCodePage = 20932;

// clang-format off
inline constexpr std::array<Charset, 95> kCharsets{{
    // name                 on Linux           on Windows code page         unit response
    {"UTF-8",                kUtf8,             kUtf8,     kUtf8CodePage,    1, "UTF-8"},
    {"UTF8",                 kUtf8,             kUtf8,     kUtf8CodePage,    1, "UTF-8"},
    {"CP65001",              kSystem,           kSystem,   kUtf8CodePage,    1, ""},
    {"CP932",                kCp932,            kCp932,    932,              1, "CP932"},
    {"MS932",                kSystem,           kCp932,    932,              1, ""},
    {"Windows-31J",          kSystem,           kCp932,    932,              1, "CP932"},
    {"csWindows31J",         kSystem,           kCp932,    932,              1, ""},
    {"Shift_JIS",            kSystem,           kCp932,    932,              1, "CP932"},
    {"Shift-JIS",            kSystem,           kCp932,    932,              1, "CP932"},
    {"SJIS",                 kSystem,           kCp932,    932,              1, "CP932"},
    {"MS_Kanji",             kSystem,           kCp932,    932,              1, ""},
    {"csShiftJIS",           kSystem,           kCp932,    932,              1, ""},
    {"x-sjis",               kSystem,           kNone,     0,                1, "CP932"},
    {"EUC-JP-MS",            kSystemAsciiRuns,  kEucJpMs,  0,                1, ""},
    {"eucJP-win",            kSystem,           kEucJpMs,  0,                1, ""},
    {"eucJP-open",           kSystem,           kEucJpMs,  0,                1, ""},
    {"EUC-JP",               kSystemAsciiRuns,  kSystem,   kEucJpCodePage,   1, "EUC-JP-MS"},
    {"x-euc-jp",             kSystem,           kNone,     0,                1, "EUC-JP-MS"},
    {"UJIS",                 kSystem,           kSystem,   kEucJpCodePage,   1, ""},
    {"csEUCPkdFmtJapanese",  kSystem,           kSystem,   kEucJpCodePage,   1, ""},
    {"ISO-2022-JP",          kSystem,           kNone,     0,                1, ""},
    {"UTF-16LE",             kSystem,           kUtf16Le,  0,                2, ""},
    {"UTF-16BE",             kSystem,           kUtf16Be,  0,                2, ""},
    {"UTF-16",               kUtf16,            kUtf16,    0,                2, ""},
    {"UCS-2",                kSystem,           kNone,     0,                2, ""},
    {"UCS-2LE",              kSystem,           kNone,     0,                2, ""},
    {"UCS-2BE",              kSystem,           kNone,     0,                2, ""},
    {"UNICODE",              kSystem,           kNone,     0,                2, ""},
    {"UNICODEBIG",           kSystem,           kNone,     0,                2, ""},
    {"csUnicode",            kSystem,           kNone,     0,                2, ""},
    {"UNICODELITTLE",        kSystem,           kNone,     0,                2, ""},
    {"UTF-32LE",             kSystem,           kUtf32Le,  0,                4, ""},
    {"UTF-32BE",             kSystem,           kUtf32Be,  0,                4, ""},
    {"UTF-32",               kUtf32,            kUtf32,    0,                4, ""},
    {"UCS-4",                kSystem,           kNone,     0,                4, ""},
    {"UCS-4LE",              kSystem,           kNone,     0,                4, ""},
    {"UCS-4BE",              kSystem,           kNone,     0,                4, ""},
    {"csUCS4",               kSystem,           kNone,     0,                4, ""},
    {"WCHAR_T",              kSystem,           kNone,     0,                4, ""},
    {"US-ASCII",             kAscii,            kAscii,    0,                1, ""},
    {"ASCII",                kAscii,            kAscii,    0,                1, ""},
    {"ANSI_X3.4-1968",       kAscii,            kAscii,    0,                1, ""},
    {"ISO646-US",            kAscii,            kAscii,    0,                1, ""},
    {"csASCII",              kAscii,            kAscii,    0,                1, ""},
    {"ISO-8859-1",           kSystem,           kSystem,   28591,            1, ""},
    {"Latin1",               kSystem,           kSystem,   28591,            1, ""},
    {"L1",                   kSystem,           kSystem,   28591,            1, ""},
    {"CP819",                kSystem,           kSystem,   28591,            1, ""},
    {"IBM819",               kSystem,           kSystem,   28591,            1, ""},
    {"csISOLatin1",          kSystem,           kSystem,   28591,            1, ""},
    {"ISO-8859-2",           kSystem,           kSystem,   28592,            1, ""},
    {"ISO-8859-3",           kSystem,           kSystem,   28593,            1, ""},
    {"ISO-8859-4",           kSystem,           kSystem,   28594,            1, ""},
    {"ISO-8859-5",           kSystem,           kSystem,   28595,            1, ""},
    {"ISO-8859-6",           kSystem,           kSystem,   28596,            1, ""},
    {"ISO-8859-7",           kSystem,           kSystem,   28597,            1, ""},
    {"ISO-8859-8",           kSystem,           kSystem,   28598,            1, ""},
    {"ISO-8859-9",           kSystem,           kSystem,   28599,            1, ""},
    {"ISO-8859-13",          kSystem,           kSystem,   28603,            1, ""},
    {"ISO-8859-15",          kSystem,           kSystem,   28605,            1, ""},
    {"Latin9",               kSystem,           kSystem,   28605,            1, ""},
    {"windows-1250",         kSystem,           kSystem,   1250,             1, ""},
    {"windows-1251",         kSystem,           kSystem,   1251,             1, ""},
    {"windows-1252",         kSystem,           kSystem,   1252,             1, ""},
    {"windows-1253",         kSystem,           kSystem,   1253,             1, ""},
    {"windows-1254",         kSystem,           kSystem,   1254,             1, ""},
    {"windows-1255",         kSystem,           kSystem,   1255,             1, ""},
    {"windows-1256",         kSystem,           kSystem,   1256,             1, ""},
    {"windows-1257",         kSystem,           kSystem,   1257,             1, ""},
    {"windows-1258",         kSystem,           kSystem,   1258,             1, ""},
    {"CP1250",               kSystem,           kSystem,   1250,             1, ""},
    {"CP1251",               kSystem,           kSystem,   1251,             1, ""},
    {"CP1252",               kSystem,           kSystem,   1252,             1, ""},
    {"CP1253",               kSystem,           kSystem,   1253,             1, ""},
    {"CP1254",               kSystem,           kSystem,   1254,             1, ""},
    {"CP1255",               kSystem,           kSystem,   1255,             1, ""},
    {"CP1256",               kSystem,           kSystem,   1256,             1, ""},
    {"CP1257",               kSystem,           kSystem,   1257,             1, ""},
    {"CP1258",               kSystem,           kSystem,   1258,             1, ""},
    {"KOI8-R",               kSystem,           kSystem,   20866,            1, ""},
    {"KOI8-U",               kSystem,           kSystem,   21866,            1, ""},
    {"GBK",                  kSystem,           kSystem,   936,              1, ""},
    {"CP936",                kSystem,           kSystem,   936,              1, ""},
    {"GB2312",               kSystem,           kSystem,   936,              1, ""},
    {"EUC-CN",               kSystem,           kSystem,   936,              1, ""},
    {"GB18030",              kSystem,           kSystem,   kGb18030CodePage, 1, ""},
    {"Big5",                 kSystem,           kSystem,   950,              1, ""},
    {"CP950",                kSystem,           kSystem,   950,              1, ""},
    {"EUC-KR",               kSystem,           kSystem,   949,              1, ""},
    {"CP949",                kSystem,           kSystem,   949,              1, ""},
    {"UHC",                  kSystem,           kSystem,   949,              1, ""},
    {"KS_C_5601-1987",       kSystem,           kSystem,   949,              1, ""},
    {"ISO-8859-14",          kSystem,           kSystem,   28604,            1, ""},
    {"ISO-8859-16",          kSystem,           kSystem,   28606,            1, ""},
    {"windows-874",          kSystem,           kSystem,   874,              1, ""},
}};
// clang-format on

// The row of the charset called name, the first that SameCharsetName matches; null for none.
constexpr const Charset* Find(std::string_view name) {
  for (const Charset& charset : kCharsets) {
    if (SameCharsetName(name, charset.name)) return &charset;
  }
  return nullptr;
}

// How Linux converts the charset called name: as its row says, else through iconv.
constexpr Conversion PosixConversionOf(std::string_view name) {
  const Charset* row = Find(name);
  return row != nullptr ? row->on_linux : kSystem;
}

// The bytes of one code unit of the charset called name: as its row says, else 1. The byte
// charsets (UTF-8, EUC, Shift_JIS and the like) resume at the next byte after an invalid one,
// which is where their next character may start.
constexpr std::size_t UnitBytesOf(std::string_view name) {
  const Charset* row = Find(name);
  return row != nullptr ? row->unit_bytes : 1;
}

// The charset that a response labelled `label` is read in, by the response column; empty when
// no row says.
constexpr std::string_view ResponseName(std::string_view label) {
  for (const Charset& charset : kCharsets) {
    if (!charset.response.empty() && SameSpelling(label, charset.name)) return charset.response;
  }
  return {};
}

// Rows that name one charset alike say the same of it, so that the first of them stands for all.
constexpr bool SameNamesAgree() {
  for (std::size_t i = 0; i < kCharsets.size(); ++i) {
    for (std::size_t k = i + 1; k < kCharsets.size(); ++k) {
      const Charset& a = kCharsets[i];
      const Charset& b = kCharsets[k];
      if (SameCharsetName(a.name, b.name) &&
          (a.on_linux != b.on_linux || a.on_windows != b.on_windows || a.code_page != b.code_page ||
           a.unit_bytes != b.unit_bytes)) {
        return false;
      }
    }
  }
  return true;
}
static_assert(SameNamesAgree());

}  // namespace platform::charsets
