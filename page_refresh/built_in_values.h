#pragma once
// The run's built-in values. The program takes no arguments and reads no configuration: every
// name, search key and address prefix it uses stands here (the page file path, a deployment
// setting, is compiled in separately: page_file_path.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/limits.h"
#include "publish/page_publisher.h"

namespace basPelorin {

// The program's name: it begins each line the program writes to standard error, and the run
// lock's refusal names it.
inline constexpr std::string_view kProgramName = "refresh-icons";

// Files beside the executable.
inline constexpr std::string_view kTemplateName = "template.txt";
inline constexpr std::string_view kOutputName = "out.txt";
inline constexpr std::u16string_view kLineEnd = u"\r\n";

// The largest template a run takes: its page text, two bytes per template byte, is held whole.
inline constexpr std::uintmax_t kMaxTemplateBytes = std::uintmax_t{1} << 30;

// The bounds of what profile pages may put into the page text. No profile image address comes
// near the first; the second holds some two hundred image references of the largest size, or a
// hundred thousand real ones. So the page text is at most the template's text and this many
// characters more, whatever the pages hold.
inline constexpr std::size_t kMaxImageAddressUnits = std::size_t{8} * 1024;
inline constexpr std::size_t kMaxPageTextGrowthUnits = std::size_t{16} * 1024 * 1024;

// The encodings handed to the page publisher: the source is Shift_JIS, the page EUC-JP.
inline constexpr std::int32_t kPublishSourceEncoding = publish::kPublishShiftJis;
inline constexpr std::int32_t kPublishPageEncoding = publish::kPublishEucJp;

// Marker lines and the profile link in them: "[[http://twitter.com/name]]".
inline constexpr std::u16string_view kMarker = u"$twitter_icon$";
inline constexpr std::u16string_view kProfileLinkPrefix = u"http://twitter";
inline constexpr std::u16string_view kLinkEnd = u"]]";
inline constexpr std::u16string_view kRequestMethod = u"GET";

// The profile page's image element: <img id="profile-image" src="ADDRESS" ...>.
inline constexpr char16_t kQuote = u'"';
inline constexpr std::u16string_view kImageAnchor = u"profile-image";
inline constexpr std::u16string_view kValueStart = u"=";
inline constexpr std::u16string_view kValueEnd = u" ";

// The image address, percent-encoded as UTF-8 and made readable again: the image URL prefix
// and the slashes are restored, everything else stays encoded.
inline constexpr std::u16string_view kImageUrlPrefix =
    u"http://a0.twimg.com/twitter_production/profile_images/";
inline constexpr std::u16string_view kEncodedImageUrlPrefix =
    u"http%3A%2F%2Fa0.twimg.com%2Ftwitter_production%2Fprofile_images%2F";
inline constexpr std::u16string_view kEncodedSlash = u"%2F";
inline constexpr std::u16string_view kSlash = u"/";

// What one HTTP request may take, and all of them together, handed to the HTTP client's
// factory. A profile page is well under a megabyte; the deadline leaves room for a slow server,
// but no server holds a run for longer; and a run's requests end within an hour of its first,
// so that a daily run never outlasts its day.
inline constexpr platform::http::HttpLimits kHttpLimits{
    .connect = std::chrono::seconds(60),
    .stall_bytes_per_second = 1,
    .stall = std::chrono::seconds(30),
    .deadline = std::chrono::seconds(120),
    .max_body_bytes = std::size_t{32} * 1024 * 1024,
    .run_deadline = std::chrono::hours(1),
};

// Appended to the address: the wiki's image options.
inline constexpr std::u16string_view kImageOptions = u",nolink,73x73";

}  // namespace basPelorin
