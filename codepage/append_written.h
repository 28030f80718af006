#pragma once
// Growing a string by what a converter writes into it, without filling the room first: a
// decoder writes each code unit once.

#include <cstddef>
#include <string>

namespace codepage {

// Appends to text what write(p) writes at p, which has room for `room` elements; write returns
// how many it wrote, at most room. write must not throw.
template <typename Char, typename Write>
void AppendWritten(std::basic_string<Char>& text, std::size_t room, Write&& write) {
  const std::size_t used = text.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
  text.resize_and_overwrite(used + room, [&](Char* p, std::size_t) noexcept {
    return used + static_cast<std::size_t>(write(p + used));
  });
#else
  text.resize(used + room);
  text.resize(used + static_cast<std::size_t>(write(text.data() + used)));
#endif
}

}  // namespace codepage
