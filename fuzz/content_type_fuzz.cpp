// The charset of a response by its Content-Type header. CharsetParameter gives a part of the
// header (or nothing); ResponseCharset gives a name that EncodeText and DecodeText know, UTF-8
// when the header names no charset, and decoding and encoding in that charset do not fail. In
// UTF-8, decoding with surrogate escapes and encoding again gives back the bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/charset.h"
#include "platform/text/content_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header = fuzz::AsBytes(data, size);
  const std::string_view parameter = platform::CharsetParameter(header);
  FUZZ_CHECK(parameter.empty() || (parameter.data() >= header.data() &&
                                   parameter.data() + parameter.size() <= header.data() + size));

  const std::string charset = platform::ResponseCharset(header);
  FUZZ_CHECK(charset == "UTF-8" || platform::IsKnownCharset(charset));
  FUZZ_CHECK(platform::IsKnownCharset(charset));
  if (parameter.empty()) FUZZ_CHECK(charset == "UTF-8");

  // The header's own bytes as a body in that charset.
  const std::u16string text =
      platform::DecodeText(header, charset, platform::InvalidBytes::kReplace);
  platform::EncodeText(text, charset);
  const std::u16string escaped =
      platform::DecodeText(header, charset, platform::InvalidBytes::kEscape);
  const std::string encoded = platform::EncodeText(escaped, charset);
  if (charset == "UTF-8") FUZZ_CHECK(encoded == header);
  return 0;
}
