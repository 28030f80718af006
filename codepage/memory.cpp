/*
 * Checks the requested size, reserves it, then passes on the whole capacity the string got.
 */
#include "codepage/memory.h"

#include <stdexcept>

namespace codepage {

void ReserveTextBuffer(std::u16string& text, std::uintmax_t units) {
  if (units > text.max_size()) {
    throw std::length_error("cannot reserve room for " + std::to_string(units) +
                            " code units of text");
  }
  // The check above keeps this cast from cutting a count too wide for size_t.
  text.reserve(static_cast<std::size_t>(units));
  AdviseHugePages(text.data(), text.capacity() * sizeof(char16_t));
}

}  // namespace codepage
