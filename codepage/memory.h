#pragma once
// Memory for large buffers that are about to be filled front to back.

#include <cstddef>
#include <cstdint>
#include <string>

namespace codepage {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with transparent huge
// pages before the buffer is first written: a first write to each 4 KiB page of a fresh mapping
// costs about 3 us, to a 2 MiB page far less per byte. Only a hint: where the system has no such
// pages, or the call fails, nothing happens. One implementation per system.
void AdviseHugePages(void* data, std::size_t bytes) noexcept;

// Reserves room for `units` code units in text, which is about to be filled front to back, with
// huge pages asked for (AdviseHugePages). Throws std::length_error when units is more than a
// string can hold.
void ReserveTextBuffer(std::u16string& text, std::uintmax_t units);

}  // namespace codepage
