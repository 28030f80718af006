// The WinHTTP client's names of error codes.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "platform/http/failure.h"
#include "platform/win32/winhttp_errors.h"

namespace {

// Every code of winhttp.h (12001 to 12190), and the Winsock codes that Wine's WinHTTP passes on
// from its sockets, by number.
constexpr std::uint32_t kWinHttpCodes[] = {
    12001, 12002, 12004, 12005, 12006, 12007, 12009, 12011, 12012, 12015, 12017,
    12018, 12019, 12029, 12030, 12032, 12037, 12038, 12044, 12045, 12057, 12100,
    12101, 12102, 12103, 12150, 12152, 12153, 12154, 12155, 12156, 12157, 12166,
    12167, 12169, 12170, 12172, 12175, 12176, 12177, 12178, 12179, 12180, 12181,
    12182, 12183, 12184, 12185, 12186, 12187, 12188, 12189, 12190};
constexpr std::uint32_t kSocketCodes[] = {10004, 10013, 10022, 10024, 10035, 10049,
                                          10050, 10051, 10052, 10053, 10054, 10055,
                                          10057, 10058, 10060, 10061, 10065, 11001};

TEST(WinHttpErrorNamesTest, NameEveryCodeTheClientCanMeet) {
  const auto names = platform::win32::WinHttpErrorNames();
  // Spans give the two arrays, which differ in length and so in type, one common type, so that a
  // single loop takes both.
  for (const auto& codes : {std::span<const std::uint32_t>(kWinHttpCodes),
                            std::span<const std::uint32_t>(kSocketCodes)}) {
    for (const std::uint32_t code : codes) {
      // The reason as it reads for a code that the table does not name. A named code has its name
      // in brackets after this text, so an equal string means a gap in the table.
      const std::string unnamed = "WinHTTP error " + std::to_string(code);
      EXPECT_NE(platform::http::LibraryErrorReason("WinHTTP", code, names), unnamed);
    }
  }
  // One socket code and one WinHTTP code are compared in full, where the loop only rules out the
  // bare number. Both read "timed out": a name may repeat, a code may not.
  EXPECT_EQ(platform::http::LibraryErrorReason("WinHTTP", 10060, names),
            "WinHTTP error 10060 (timed out)");
  EXPECT_EQ(platform::http::LibraryErrorReason("WinHTTP", 12002, names),
            "WinHTTP error 12002 (timed out)");
}

TEST(WinHttpErrorNamesTest, NameEachCodeOnceAndInWords) {
  std::set<std::uint32_t> codes;
  for (const platform::http::ErrorName& entry : platform::win32::WinHttpErrorNames()) {
    // insert gives false when the set already holds the code, so a second entry for it fails here
    // and prints the number.
    EXPECT_TRUE(codes.insert(entry.code).second) << entry.code;
    EXPECT_FALSE(entry.name.empty()) << entry.code;
  }
}

}  // namespace
