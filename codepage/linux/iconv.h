#pragma once
// One glibc iconv descriptor between the machine's UTF-16 and a charset, closed when it goes.

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace codepage::posix {

// iconv's name for UTF-16 in this machine's byte order, so that its units are char16_t as is.
inline constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

enum class Direction { kEncode, kDecode };

class Iconv {
 public:
  // Throws std::runtime_error naming charset when iconv does not know it.
  Iconv(std::string_view charset, Direction direction) : charset_(charset) {
    const std::string& name = charset_;
    // iconv takes an empty name as the locale's charset; here it names none.
    if (!name.empty()) {
      cd_ = direction == Direction::kEncode ? iconv_open(name.c_str(), kNativeUtf16)
                                            : iconv_open(kNativeUtf16, name.c_str());
    }
    if (cd_ == kNone) {
      const int error = name.empty() ? EINVAL : errno;
      if (error == EINVAL) {
        throw std::runtime_error("unknown charset \"" + name + "\": iconv cannot convert it");
      }
      throw std::runtime_error("cannot open a conversion for charset \"" + name +
                               "\": " + std::strerror(error));
    }
  }
  ~Iconv() {
    if (cd_ != kNone) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Back to the initial state, forgetting any shift state of an earlier conversion.
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // One call of iconv; returns false with errno set when it stopped short.
  bool Convert(const char*& in, std::size_t& in_left, char*& out, std::size_t& out_left) {
    char* in_pointer = const_cast<char*>(in);
    const std::size_t result = iconv(cd_, &in_pointer, &in_left, &out, &out_left);
    in = in_pointer;
    return result != static_cast<std::size_t>(-1);
  }

  // Writes the bytes that return to the initial shift state.
  bool Unshift(char*& out, std::size_t& out_left) {
    return iconv(cd_, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1);
  }

  [[noreturn]] void ThrowError(int error) const {
    throw std::runtime_error("conversion with charset \"" + charset_ +
                             "\" failed: " + std::strerror(error));
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
  std::string charset_;
  iconv_t cd_ = kNone;
};

}  // namespace codepage::posix
