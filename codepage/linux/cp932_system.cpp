// Code page 932 as glibc's iconv knows it ("CP932").

#include "codepage/cp932_system.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <stdexcept>

#include "codepage/linux/iconv.h"

namespace codepage::cp932_system {
namespace {

using posix::Direction;
using posix::Iconv;

constexpr const char* kCharset = "CP932";

Iconv& Descriptor(Direction direction) {
  // One per thread and direction: the tables are filled on one thread, but a descriptor must
  // not be shared between threads.
  thread_local Iconv encoder(kCharset, Direction::kEncode);
  thread_local Iconv decoder(kCharset, Direction::kDecode);
  return direction == Direction::kEncode ? encoder : decoder;
}

}  // namespace

Code Encode(std::u16string_view character) {
  Iconv& cd = Descriptor(Direction::kEncode);
  const char* in = reinterpret_cast<const char*>(character.data());
  std::size_t in_left = character.size() * sizeof(char16_t);
  std::array<char, 8> bytes{};
  char* o = bytes.data();
  std::size_t o_left = bytes.size();
  cd.Reset();
  const bool done = cd.Convert(in, in_left, o, o_left) && cd.Unshift(o, o_left);
  const int error = errno;
  const std::size_t length = bytes.size() - o_left;
  Code code;
  if (!done && length == 0 && (error == EILSEQ || error == EINVAL)) return code;  // no form
  if (!done || length > code.bytes.size()) cd.ThrowError(error);
  for (std::size_t k = 0; k < length; ++k) code.bytes[k] = bytes[k];
  code.length = static_cast<std::uint8_t>(length);
  return code;
}

Outcome Decode(std::string_view bytes, char16_t& unit) {
  Iconv& cd = Descriptor(Direction::kDecode);
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  std::array<char16_t, 4> units{};
  char* o = reinterpret_cast<char*>(units.data());
  std::size_t o_left = sizeof units;
  cd.Reset();
  const bool done = cd.Convert(in, in_left, o, o_left);
  const int error = errno;
  const std::size_t count = (sizeof units - o_left) / sizeof(char16_t);
  if (done && count == 1) {
    unit = units[0];
    return Outcome::kCharacter;
  }
  if (!done && error == EINVAL) return Outcome::kIncomplete;
  // Invalid: refused outright, or more or less than one code unit.
  if (done || error == EILSEQ) return Outcome::kInvalid;
  cd.ThrowError(error);
}

}  // namespace codepage::cp932_system
