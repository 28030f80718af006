// The program's own UTF-16, UTF-32, US-ASCII and UTF-8 converters against
// glibc's iconv, which EncodeText and DecodeText use on Linux for the names below: the input
// decoded in each charset of one byte order with either kind of invalid bytes, and the input's
// pairs of bytes as code units (surrogates and byte escapes among them) encoded in each, give the
// same as iconv. The forms with a byte order mark, "UTF-16" and "UTF-32", are checked against the
// forms of one byte order instead: iconv's descriptor remembers the byte order of its first text,
// and writes its mark only before a first character, so its answers for them are not the
// program's on Windows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/charset.h"
#include "platform/text/charset_table.h"
#include "platform/text/converters.h"

namespace {

using platform::InvalidBytes;
using platform::charsets::Conversion;

struct UnicodeCharset {
  std::string_view name;
  Conversion conversion;
};

// US-ASCII and UTF-8 by names that the charset table does not list ("IBM367", "ISO-IR-193"),
// so that DecodeText and EncodeText take iconv for them, as for the others.
constexpr UnicodeCharset kOneByteOrder[] = {
    {"UTF-16LE", Conversion::kUtf16Le}, {"UTF-16BE", Conversion::kUtf16Be},
    {"UTF-32LE", Conversion::kUtf32Le}, {"UTF-32BE", Conversion::kUtf32Be},
    {"IBM367", Conversion::kAscii},     {"ISO-IR-193", Conversion::kUtf8},
};

struct MarkedForm {
  Conversion marked;
  Conversion little_endian;
  Conversion big_endian;
  std::string_view little_endian_mark;
  std::string_view big_endian_mark;
};

using namespace std::string_view_literals;
constexpr MarkedForm kMarkedForms[] = {
    {Conversion::kUtf16, Conversion::kUtf16Le, Conversion::kUtf16Be, "\xFF\xFE"sv, "\xFE\xFF"sv},
    {Conversion::kUtf32, Conversion::kUtf32Le, Conversion::kUtf32Be, "\xFF\xFE\0\0"sv,
     "\0\0\xFE\xFF"sv},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsBytes(data, size);
  const std::u16string text = fuzz::Utf16LeUnits(bytes);
  for (const InvalidBytes invalid : {InvalidBytes::kEscape, InvalidBytes::kReplace}) {
    for (const UnicodeCharset& charset : kOneByteOrder) {
      [[maybe_unused]] const std::u16string own =
          platform::DecodeAs(charset.conversion, bytes, invalid);
#if defined(__GLIBC__)
      FUZZ_CHECK(own == platform::DecodeText(bytes, charset.name, invalid));
#endif
    }
    for (const MarkedForm& form : kMarkedForms) {
      const std::u16string own = platform::DecodeAs(form.marked, bytes, invalid);
      if (bytes.starts_with(form.big_endian_mark)) {
        const std::string_view rest = bytes.substr(form.big_endian_mark.size());
        FUZZ_CHECK(own == platform::DecodeAs(form.big_endian, rest, invalid));
      } else if (bytes.starts_with(form.little_endian_mark)) {
        const std::string_view rest = bytes.substr(form.little_endian_mark.size());
        FUZZ_CHECK(own == platform::DecodeAs(form.little_endian, rest, invalid));
      } else {
        FUZZ_CHECK(own == platform::DecodeAs(form.little_endian, bytes, invalid));
      }
    }
  }
  for (const UnicodeCharset& charset : kOneByteOrder) {
    [[maybe_unused]] const std::string own = platform::EncodeAs(charset.conversion, text);
#if defined(__GLIBC__)
    FUZZ_CHECK(own == platform::EncodeText(text, charset.name));
#endif
  }
  for (const MarkedForm& form : kMarkedForms) {
    FUZZ_CHECK(platform::EncodeAs(form.marked, text) ==
               std::string(form.little_endian_mark) + platform::EncodeAs(form.little_endian, text));
  }
  return 0;
}
