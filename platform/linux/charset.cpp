// Charsets through glibc's iconv, with one descriptor per charset, direction and thread, reset
// before each conversion. The table of platform/text/charset_table.h says which charsets the
// program converts itself instead (code page 932), and for which ASCII runs pass iconv by.

#include "platform/charset.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepage/append_written.h"
#include "codepage/ascii.h"
#include "codepage/linux/iconv.h"
#include "codepage/utf16.h"
#include "platform/linux/descriptors.h"
#include "platform/text/charset_table.h"
#include "platform/text/converters.h"

namespace platform {
namespace {

using codepage::posix::Direction;
using codepage::posix::Iconv;

constexpr char kQuestionMark = '?';

// Makes room for at least `room` more elements after the first `used` of out.
template <typename String>
void Reserve(String& out, std::size_t used, std::size_t room) {
  if (out.size() - used < room) out.resize(std::max(out.size() * 2, used + room));
}

// ---------------------------------------------------------------------------------------------
// Encoding

// Appends to out[used..] the bytes that end the shift state of cd.
void Unshift(Iconv& cd, std::string& out, std::size_t& used) {
  for (;;) {
    char* o = out.data() + used;
    std::size_t o_left = out.size() - used;
    const bool unshifted = cd.Unshift(o, o_left);
    used = static_cast<std::size_t>(o - out.data());
    if (unshifted) return;
    Reserve(out, used, 16);
  }
}

// Appends the bytes of units to out[used..] as iconv writes them, a character that the charset
// cannot hold as `question` and a byte escape as its byte.
void EncodeRun(Iconv& cd, std::string_view question, std::u16string_view units, std::string& out,
               std::size_t& used) {
  const char* in = reinterpret_cast<const char*>(units.data());
  std::size_t in_left = units.size() * sizeof(char16_t);
  Reserve(out, used, units.size() * 2 + 16);
  while (in_left != 0) {
    char* o = out.data() + used;
    std::size_t o_left = out.size() - used;
    const bool done = cd.Convert(in, in_left, o, o_left);
    used = static_cast<std::size_t>(o - out.data());
    if (done) break;
    const int error = errno;
    if (error == E2BIG) {
      Reserve(out, used, (out.size() - used) * 2 + 16);
      continue;
    }
    if (error != EILSEQ && error != EINVAL) cd.ThrowError(error);
    // iconv stopped at a character: one it cannot write, or a lone surrogate.
    const std::size_t pos = units.size() - in_left / sizeof(char16_t);
    const char16_t c = units[pos];
    Unshift(cd, out, used);
    Reserve(out, used, question.size() + in_left + 16);
    std::size_t skip = 1;
    if (codepage::IsByteEscape(c)) {
      out[used++] = codepage::EscapedByte(c);
    } else {
      std::memcpy(out.data() + used, question.data(), question.size());
      used += question.size();
      if (codepage::PairAt(units, pos)) skip = 2;
    }
    in += skip * sizeof(char16_t);
    in_left -= skip * sizeof(char16_t);
  }
}

// "?" as the charset writes it.
std::string QuestionMarkIn(Iconv& cd) {
  std::string question;
  std::size_t used = 0;
  cd.Reset();
  EncodeRun(cd, std::string_view(&kQuestionMark, 1), u"?", question, used);
  question.resize(used);
  return question.empty() ? std::string(1, kQuestionMark) : question;
}

// A descriptor of this thread's cache.
struct Conversion {
  Conversion(std::string_view charset, Direction direction)
      : cd(charset, direction),
        question(direction == Direction::kEncode ? QuestionMarkIn(cd) : std::string()) {}

  Iconv cd;
  std::string question;  // "?" in the charset, for encoding
};

// This thread's descriptor for charset and direction, opened on first use.
Conversion& CachedConversion(std::string_view charset, Direction direction) {
  struct Entry {
    std::string charset;
    Direction direction;
    std::unique_ptr<Conversion> conversion;
  };
  thread_local std::vector<Entry> cache;
  for (Entry& entry : cache) {
    if (entry.direction == direction && entry.charset == charset) return *entry.conversion;
  }
  std::unique_ptr<Conversion> conversion;
  try {
    conversion = std::make_unique<Conversion>(charset, direction);
  } catch (const std::runtime_error&) {
    // iconv_open fails as for an unknown charset when it cannot open the module's file.
    if (posix::OutOfDescriptors()) posix::ThrowOutOfDescriptors(charset);
    throw;
  }
  cache.push_back(Entry{std::string(charset), direction, std::move(conversion)});
  return *cache.back().conversion;
}

std::string EncodeWithIconv(std::u16string_view text, std::string_view charset, bool ascii_runs) {
  Conversion& conversion = CachedConversion(charset, Direction::kEncode);
  Iconv& cd = conversion.cd;
  const std::string_view question = conversion.question;
  cd.Reset();
  std::string out(text.size() + 16, '\0');
  std::size_t used = 0;
  if (ascii_runs) {
    codepage::ForEachAsciiRun(
        text,
        [&](std::u16string_view run) {
          Reserve(out, used, run.size());
          codepage::NarrowAscii(run, out.data() + used);
          used += run.size();
        },
        [&](std::u16string_view run) { EncodeRun(cd, question, run, out, used); });
  } else {
    EncodeRun(cd, question, text, out, used);
  }
  Unshift(cd, out, used);
  out.resize(used);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// Appends the text of bytes, of code units of unit_bytes bytes, to out.
void DecodeRun(Iconv& cd, std::string_view bytes, std::size_t unit_bytes, InvalidBytes invalid,
               std::u16string& out) {
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  std::size_t room = bytes.size() + 8;  // code units
  while (in_left != 0) {
    bool done = false;
    int error = 0;
    codepage::AppendWritten(out, room, [&](char16_t* units) {
      char* o = reinterpret_cast<char*>(units);
      std::size_t o_left = room * sizeof(char16_t);
      done = cd.Convert(in, in_left, o, o_left);
      error = errno;
      return room - o_left / sizeof(char16_t);
    });
    if (done) break;
    if (error == E2BIG) {
      room = room * 2 + 8;
      continue;
    }
    if (error != EILSEQ && error != EINVAL) cd.ThrowError(error);
    // Not the start of a valid sequence: its first unit (or what is left of one at the end)
    // becomes one U+FFFD, or the escapes of its bytes, and decoding resumes at the next unit.
    const std::size_t skip = std::min(unit_bytes, in_left);
    codepage::AppendWritten(out, skip, [&](char16_t* units) {
      if (invalid == InvalidBytes::kReplace) {
        units[0] = codepage::kReplacementCharacter;
        return std::size_t{1};
      }
      for (std::size_t k = 0; k < skip; ++k) units[k] = InvalidUnit(in[k], invalid);
      return skip;
    });
    in += skip;
    in_left -= skip;
    room = in_left + 8;
  }
}

std::u16string DecodeWithIconv(std::string_view bytes, std::string_view charset, bool ascii_runs,
                               InvalidBytes invalid) {
  Iconv& cd = CachedConversion(charset, Direction::kDecode).cd;
  cd.Reset();
  std::u16string out;
  if (!ascii_runs) {
    DecodeRun(cd, bytes, charsets::UnitBytesOf(charset), invalid, out);
    return out;
  }
  // The charset's multibyte sequences have no ASCII byte: each ASCII run is widened straight into
  // the text, and iconv converts what stands between them. Such charsets give no more code units
  // than bytes, so the text is sized once (with the room that DecodeRun asks for beyond that).
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    codepage::AppendWritten(out, rest.size(), [&](char16_t* units) {
      const std::size_t ascii = codepage::WidenAsciiPrefix(rest, units);
      i += ascii;
      return ascii;
    });
    const std::size_t other = codepage::NonAsciiPrefix(bytes.substr(i));
    if (other != 0) DecodeRun(cd, bytes.substr(i, other), 1, invalid, out);
    i += other;
  }
  return out;
}

}  // namespace

bool IsKnownCharset(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  const iconv_t cd = ::iconv_open(codepage::posix::kNativeUtf16, std::string(name).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Not the charset's fault: iconv could not open the file of the charset's module.
    if (posix::OutOfDescriptors()) posix::ThrowOutOfDescriptors(name);
    return false;
  }
  ::iconv_close(cd);
  return true;
}

std::string EncodeText(std::u16string_view text, std::string_view charset) {
  const charsets::Conversion conversion = charsets::PosixConversionOf(charset);
  if (IsPortable(conversion)) return EncodeAs(conversion, text);
  return EncodeWithIconv(text, charset, conversion == charsets::Conversion::kSystemAsciiRuns);
}

std::u16string DecodeText(std::string_view bytes, std::string_view charset, InvalidBytes invalid) {
  const charsets::Conversion conversion = charsets::PosixConversionOf(charset);
  if (IsPortable(conversion)) return DecodeAs(conversion, bytes, invalid);
  return DecodeWithIconv(bytes, charset, conversion == charsets::Conversion::kSystemAsciiRuns,
                         invalid);
}

}  // namespace platform
