/*
 * Makes the names of temporary files and reads the process id back out of them. TemporaryName and
 * TemporaryNameOwner must agree on the form of the name: a change to one needs the same change in
 * the other, or the writer's files are no longer recognised.
 */
#include "platform/files/temporary_name.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>

namespace platform {
namespace {

using Unit = std::filesystem::path::value_type;
using Native = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<Unit>;

constexpr Unit kDot = static_cast<Unit>('.');

// Widens char by char to the path's unit, which is right for ASCII text only.
void AppendAscii(Native& name, std::string_view text) {
  for (const char c : text) name += static_cast<Unit>(c);
}

bool IsDigits(NativeView text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](Unit c) {
    return c >= static_cast<Unit>('0') && c <= static_cast<Unit>('9');
  });
}

// The value of digits, or more than max when it is larger.
std::uint64_t ValueOf(NativeView digits, std::uint64_t max) {
  // The test after each digit stops a long number before it can wrap: with max 99, "1000" gives 1,
  // 10, then 100, and returns 100. max must be far enough below the 64-bit limit that max * 10 + 9
  // still fits.
  std::uint64_t value = 0;
  for (const Unit c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - static_cast<Unit>('0'));
    if (value > max) return max + 1;
  }
  return value;
}

}  // namespace

std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::filesystem::path TemporaryName(const std::filesystem::path& target, std::uint64_t process_id) {
  // Shared by all threads; fetch_add gives each call its own number, and relaxed order is enough
  // because nothing else is published through it.
  static std::atomic<unsigned long> counter{0};
  Native name(1, kDot);
  name += target.filename().native();
  name += kDot;
  AppendAscii(name, std::to_string(process_id));
  name += kDot;
  AppendAscii(name, std::to_string(counter.fetch_add(1, std::memory_order_relaxed)));
  AppendAscii(name, ".tmp");
  return DirectoryOf(target) / name;
}

std::uint64_t TemporaryNameOwner(const std::filesystem::path& name,
                                 const std::filesystem::path& target_name,
                                 std::uint64_t max_process_id) {
  const NativeView whole = name.native();
  const NativeView target = target_name.native();
  Native suffix;
  AppendAscii(suffix, ".tmp");
  // The length comes first, so that whole[0] and the substr calls stay in range.
  if (whole.size() < target.size() + 2 + suffix.size() || whole[0] != kDot ||
      whole.substr(1, target.size()) != target || !whole.ends_with(suffix)) {
    return 0;
  }
  NativeView rest = whole.substr(1 + target.size());
  rest.remove_suffix(suffix.size());  // ".PID.N"
  // For target "a.html", ".a.html.42.0.tmp" leaves ".42.0" here, while ".a.htmlx.42.0.tmp" leaves
  // "x.42.0" and is refused.
  if (rest.empty() || rest[0] != kDot) return 0;
  rest.remove_prefix(1);
  const std::size_t dot = rest.find(kDot);
  // The split is at the first dot, so a further one, as in "42.0.1", lands in the second part and
  // fails IsDigits.
  if (dot == rest.npos || !IsDigits(rest.substr(0, dot)) || !IsDigits(rest.substr(dot + 1))) {
    return 0;
  }
  const std::uint64_t owner = ValueOf(rest.substr(0, dot), max_process_id);
  return owner > max_process_id ? 0 : owner;
}

}  // namespace platform
