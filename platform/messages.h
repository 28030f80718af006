#pragma once
// The wording of the platform layer's messages, the same on every system.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The most bytes of an outside text that a message quotes.
inline constexpr std::size_t kMaxQuotedBytes = 300;

// text with its control characters escaped (\n, \r, \t, \xHH for the others and DEL, \u0080
// to \u009F for the C1 controls), and each byte that begins no valid UTF-8 sequence as \xHH,
// so that a message holding it stays on one line and is valid UTF-8. Example:
// EscapeControls("a\nb\x80") gives "a\\nb\\x80".
std::string EscapeControls(std::string_view text);

// An outside text (a link, a URL, a line) as a message quotes it: the password of each URL in it
// shown as "***" ("http://user:***@host/"; the user information is everything between "//" and
// the last "@" before the first "/", "?" or "#", whatever characters it holds), then EscapeControls
// of the first kMaxQuotedBytes bytes (cut where a UTF-8 character starts), followed by "... (N more
// bytes)" when it was longer.
std::string Quoted(std::string_view text);

// A path as messages show it: UTF-8.
std::string PathText(const std::filesystem::path& path);

// "WHAT PATH: REASON". Example: PathMessage("cannot write", "/srv/out.txt", "File too large").
std::string PathMessage(std::string_view what, const std::filesystem::path& path,
                        std::string_view reason);

// The system's reason for the error code `code` (errno on POSIX systems, GetLastError() on
// Windows), as messages show it. One implementation per system.
std::string SystemErrorReason(int code);

}  // namespace platform
