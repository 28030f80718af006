// The codec's public operations: length limits, conversion, the one output allocation and the
// final cut. The per-character work is in the kernels (internal.h).

#include "url_encode/url_encode.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/codepage.h"
#include "url_encode/internal.h"

namespace modUrlEncode {
namespace internal {

std::size_t BufferLength(std::size_t count, std::size_t factor, const char* operation) {
  if (count > kMaxBufferLength / factor) {
    throw std::length_error(std::string(operation) + ": output buffer of " + std::to_string(count) +
                            " x " + std::to_string(factor) + " units exceeds " +
                            std::to_string(kMaxBufferLength));
  }
  return count * factor;
}

}  // namespace internal
namespace {

// Worst-case buffers from this length on are written in the result string itself.
constexpr std::size_t kLargeOutput = std::size_t{1} << 20;

// Runs kernel on an uninitialised buffer of length units and returns what it wrote. Past the
// written part (and a few units of padding) the worst-case buffer is never touched, so its
// pages are never faulted in. A small result is copied once out of the buffer, so that it
// holds no more memory than it needs. A large one is written in place where the library has
// resize_and_overwrite: copying it would fault in every page twice, which costs more than
// the encoding; the unwritten rest of its capacity stays untouched address space.
template <class Kernel>
std::u16string EncodeInto(std::size_t length, Kernel kernel) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  if (length >= kLargeOutput) {
    std::u16string result;
    result.resize_and_overwrite(length, [&kernel](char16_t* out, std::size_t) {
      return static_cast<std::size_t>(kernel(out) - out);
    });
    return result;
  }
#endif
  const auto buffer = std::make_unique_for_overwrite<char16_t[]>(length);
  const char16_t* const end = kernel(buffer.get());
  return std::u16string(buffer.get(), static_cast<std::size_t>(end - buffer.get()));
}

}  // namespace

std::u16string UrlEncodeUTF8(std::u16string_view text) {
  if (text.empty()) return {};
  const std::size_t length = internal::BufferLength(text.size(), 9, "UrlEncodeUTF8");
  return EncodeInto(length, [text](char16_t* out) { return internal::EncodeUtf8(text, out); });
}

std::u16string UrlEncodeSJIS(std::u16string_view text) {
  const std::string legacy = platform::ToLegacyBytes(text);
  if (legacy.empty()) return {};
  const std::size_t length = internal::BufferLength(legacy.size(), 3, "UrlEncodeSJIS");
  return EncodeInto(length, [&legacy](char16_t* out) { return internal::EncodeSjis(legacy, out); });
}

std::u16string UrlEncodeEUC(std::u16string_view text) {
  if (text.empty()) return {};
  const std::size_t length = internal::BufferLength(text.size(), 6, "UrlEncodeEUC");
  const std::string legacy = platform::ToLegacyBytes(text);
  return EncodeInto(length, [&legacy](char16_t* out) { return internal::EncodeEuc(legacy, out); });
}

std::u16string UrlEncodeUnicode(std::u16string_view text) {
  if (text.empty()) return {};
  // Three units per byte of the text's UTF-16 image, six per code unit.
  const std::size_t length = internal::BufferLength(2 * text.size(), 3, "UrlEncodeUnicode");
  return EncodeInto(length, [text](char16_t* out) { return internal::EncodeUnicode(text, out); });
}

std::int32_t UrlDecode(std::u16string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.empty()) return 0;
  // Every character gives at most one byte, and the count is a signed 32-bit value.
  const std::size_t length = internal::BufferLength(text.size(), 1, "UrlDecode");
  bytes.clear();
  bytes.resize(length);
  const std::size_t count = internal::Decode(text, bytes.data());
  bytes.resize(count);
  return static_cast<std::int32_t>(count);
}

}  // namespace modUrlEncode
