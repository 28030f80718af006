#pragma once
// Text written to a file in the legacy code page (code page 932).

#include <string_view>

#include "platform/file_replacement.h"

namespace platform {

// Writes text to out in the legacy code page: the bytes of ToLegacyBytes(text), converted and
// written piece by piece, so that memory for the bytes does not grow with the text. Throws
// std::runtime_error naming the path when a write fails.
void WriteLegacyText(FileReplacement& out, std::u16string_view text);

}  // namespace platform
