// The codec's public operations: length limits, conversion, the one output allocation and the
// final cut. The per-character work is in the kernels (internal.h).

#include "url_encode/url_encode.h"

#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "codepage/cp932.h"
#include "url_encode/dispatch.h"
#include "url_encode/huge_pages.h"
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

// Runs kernel on the result string's own uninitialised buffer of `length` units and keeps what
// it wrote: nothing is copied out of a scratch buffer. Units past the written part are never
// touched, so their pages are never faulted in; a large buffer gets transparent huge pages first.
template <class Kernel>
std::u16string EncodeInPlace(std::size_t length, Kernel kernel) {
  std::u16string result;
#if defined(__cpp_lib_string_resize_and_overwrite)
  result.resize_and_overwrite(length, [&kernel](char16_t* out, std::size_t size) {
    internal::AdviseHugePages(out, size * sizeof(char16_t));
    return static_cast<std::size_t>(kernel(out) - out);
  });
#else
  const auto buffer = std::make_unique_for_overwrite<char16_t[]>(length);
  const char16_t* const end = kernel(buffer.get());
  result.assign(buffer.get(), static_cast<std::size_t>(end - buffer.get()));
#endif
  return result;
}

// The legacy (code page 932) bytes of a text, converted into a buffer of the most bytes the
// text can give: no counting pass and no zero fill before the conversion.
struct LegacyBytes {
  std::unique_ptr<char[]> data;
  std::size_t size;
  std::string_view view() const { return {data.get(), size}; }
};

LegacyBytes ToLegacy(std::u16string_view text) {
  const std::size_t capacity = codepage::MaxLegacyBytes(text.size());
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  const std::size_t size = codepage::ToLegacyBytes(text, std::span<char>(data.get(), capacity));
  return {std::move(data), size};
}

}  // namespace

std::u16string UrlEncodeUTF8(std::u16string_view text) {
  if (text.empty()) return {};
  internal::BufferLength(text.size(), 9, "UrlEncodeUTF8");
  // The exact length first (a fast pass over the input), so that the result holds no more
  // memory than it needs.
  const internal::Kernels& kernels = internal::ActiveKernels();
  const std::size_t length = kernels.utf8_length(text) + internal::kOutputPadding;
  return EncodeInPlace(length,
                       [&kernels, text](char16_t* out) { return kernels.encode_utf8(text, out); });
}

std::u16string UrlEncodeSJIS(std::u16string_view text) {
  const LegacyBytes converted = ToLegacy(text);
  const std::string_view legacy = converted.view();
  if (legacy.empty()) return {};
  const std::size_t length = internal::BufferLength(legacy.size(), 3, "UrlEncodeSJIS");
  const internal::Kernels& kernels = internal::ActiveKernels();
  return EncodeInPlace(
      length, [&kernels, legacy](char16_t* out) { return kernels.encode_sjis(legacy, out); });
}

std::u16string UrlEncodeEUC(std::u16string_view text) {
  if (text.empty()) return {};
  const std::size_t length = internal::BufferLength(text.size(), 6, "UrlEncodeEUC");
  const LegacyBytes converted = ToLegacy(text);
  const std::string_view legacy = converted.view();
  const internal::Kernels& kernels = internal::ActiveKernels();
  return EncodeInPlace(
      length, [&kernels, legacy](char16_t* out) { return kernels.encode_euc(legacy, out); });
}

std::u16string UrlEncodeUnicode(std::u16string_view text) {
  if (text.empty()) return {};
  // Three units per byte of the text's UTF-16 image, six per code unit.
  internal::BufferLength(2 * text.size(), 3, "UrlEncodeUnicode");
  const internal::Kernels& kernels = internal::ActiveKernels();
  const std::size_t length = kernels.unicode_length(text) + internal::kOutputPadding;
  return EncodeInPlace(
      length, [&kernels, text](char16_t* out) { return kernels.encode_unicode(text, out); });
}

std::int32_t UrlDecode(std::u16string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.empty()) return 0;
  // Every character gives at most one byte, and the count is a signed 32-bit value.
  const std::size_t length = internal::BufferLength(text.size(), 1, "UrlDecode");
  bytes.clear();
  bytes.resize(length);
  const std::size_t count = internal::ActiveKernels().decode(text, bytes.data());
  bytes.resize(count);
  return static_cast<std::int32_t>(count);
}

}  // namespace modUrlEncode
