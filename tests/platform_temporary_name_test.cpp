// The temporary-file name scheme of file replacements, and the name hash of the run lock: the
// portable parts of the file implementations, on every system.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>

#include "platform/files/name_hash.h"
#include "platform/files/temporary_name.h"

#include "tests/support/case_name.h"

namespace {

using test_support::PrintTo;

// Held in 64 bits, like the limit and the owner that use it, so that an id one above it,
// 4294967296, can be compared without wrapping.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

TEST(TemporaryNameTest, IsDotNamePidNumberTmpBesideTheTarget) {
  const std::filesystem::path dir = std::filesystem::path("some") / "dir";
  const std::filesystem::path first = platform::TemporaryName(dir / "out.txt", 4321);
  const std::filesystem::path second = platform::TemporaryName(dir / "out.txt", 4321);
  EXPECT_EQ(first.parent_path(), dir);
  for (const std::filesystem::path& name : {first, second}) {
    const std::string file = name.filename().string();
    ASSERT_TRUE(file.starts_with(".out.txt.4321.")) << file;
    ASSERT_TRUE(file.ends_with(".tmp")) << file;
    // The prefix ".out.txt.4321." is 14 characters and ".tmp" is 4, so ".out.txt.4321.0.tmp" with
    // its 19 characters leaves the one character "0". Both assertions must hold first: substr
    // throws when the name is shorter than 14.
    const std::string number = file.substr(14, file.size() - 14 - 4);
    // Checked apart from the digits, since find_first_not_of gives npos for an empty string too.
    EXPECT_FALSE(number.empty()) << file;
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << file;
  }
  // Each writer of the process has a name of its own.
  EXPECT_NE(first, second);
  // The way back: the process id that went into the name, 4321, is read out of it again.
  EXPECT_EQ(platform::TemporaryNameOwner(first.filename(), "out.txt", kMax32), 4321u);
}

// parent_path of a bare "out.txt" is empty, so the directory has to come out as an explicit "."
// and the temporary name is then joined to it.
TEST(TemporaryNameTest, BareFileNameLiesInTheWorkingDirectory) {
  EXPECT_EQ(platform::DirectoryOf("out.txt"), std::filesystem::path("."));
  EXPECT_EQ(platform::TemporaryName("out.txt", 7).parent_path(), std::filesystem::path("."));
  EXPECT_EQ(platform::DirectoryOf(std::filesystem::path("a") / "b.txt"), "a");
}

TEST(TemporaryNameTest, NonAsciiTargetNameIsKept) {
  const std::filesystem::path target(u8"\u51FA\u529B.txt");
  const std::filesystem::path name = platform::TemporaryName(target, 99).filename();
  // Built from native strings, whose character type is wchar_t on Windows and char on POSIX, so
  // the comparison needs no conversion that could lose the two characters.
  const std::filesystem::path::string_type start =
      std::filesystem::path(".").native() + target.native() + std::filesystem::path(".").native();
  EXPECT_TRUE(name.native().starts_with(start)) << name.string();
  EXPECT_EQ(platform::TemporaryNameOwner(name, target, kMax32), 99u);
}

struct OwnerCase {
  const char* name;
  const char* file;
  // The largest id accepted, itself included: 2147483648 is refused under 2147483647, while
  // 4294967295 passes under kMax32.
  std::uint64_t max;
  // Zero can stand for a refusal because an id of 0 in a name is refused as well.
  std::uint64_t owner;  // 0: not a temporary name of out.txt
};

class TemporaryNameOwnerTest : public testing::TestWithParam<OwnerCase> {};

TEST_P(TemporaryNameOwnerTest, ReadsTheWritersProcessId) {
  EXPECT_EQ(platform::TemporaryNameOwner(GetParam().file, "out.txt", GetParam().max),
            GetParam().owner);
}

// The accepted names come first, and "0042" among them is decimal 42. The refused ids include one
// of 30 digits, which overflows even 64 bits and must give 0, not a wrapped number. The remaining
// rows each break one part of the pattern: dot, target, id, number or ending.
INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryNameOwnerTest,
    testing::Values(OwnerCase{"FirstNumber", ".out.txt.123.0.tmp", kMax32, 123},
                    OwnerCase{"LongerNumber", ".out.txt.123.45.tmp", kMax32, 123},
                    OwnerCase{"LeadingZeros", ".out.txt.0042.7.tmp", kMax32, 42},
                    OwnerCase{"LargestId", ".out.txt.4294967295.0.tmp", kMax32, 4294967295},
                    OwnerCase{"IdAboveTheLargest", ".out.txt.4294967296.0.tmp", kMax32, 0},
                    OwnerCase{"IdAboveASmallerLargest", ".out.txt.2147483648.0.tmp", 2147483647, 0},
                    OwnerCase{"IdTooLongForAnyNumber",
                              ".out.txt.123456789012345678901234567890.0.tmp", kMax32, 0},
                    OwnerCase{"IdZero", ".out.txt.0.0.tmp", kMax32, 0},
                    OwnerCase{"NoNumbers", ".out.txt.tmp", kMax32, 0},
                    OwnerCase{"NoNumberAfterTheId", ".out.txt.123..tmp", kMax32, 0},
                    OwnerCase{"NoId", ".out.txt..0.tmp", kMax32, 0},
                    OwnerCase{"IdNotDigits", ".out.txt.x.0.tmp", kMax32, 0},
                    OwnerCase{"NumberNotDigits", ".out.txt.123.x.tmp", kMax32, 0},
                    OwnerCase{"ThreeNumbers", ".out.txt.123.0.1.tmp", kMax32, 0},
                    OwnerCase{"NoLeadingDot", "out.txt.123.0.tmp", kMax32, 0},
                    OwnerCase{"TextBeforeTheDot", "x.out.txt.123.0.tmp", kMax32, 0},
                    OwnerCase{"AnotherTarget", ".other.txt.123.0.tmp", kMax32, 0},
                    OwnerCase{"TargetWithAPrefix", ".xout.txt.123.0.tmp", kMax32, 0},
                    OwnerCase{"TextAfterTmp", ".out.txt.123.0.tmp~", kMax32, 0},
                    OwnerCase{"NoTmp", ".out.txt.123.0", kMax32, 0},
                    OwnerCase{"TheTargetItself", "out.txt", kMax32, 0}),
    test_support::CaseName());

// The published test vectors of 64-bit FNV-1a, for texts whose units are bytes.
TEST(NameHashTest, IsFnv1aOfTheUnits) {
  // With no units to mix in, the hash is the FNV-1a starting value, written as 16 lowercase
  // hexadecimal digits.
  EXPECT_EQ(platform::NameHash(L""), L"cbf29ce484222325");
  EXPECT_EQ(platform::NameHash(L"a"), L"af63dc4c8601ec8c");
  EXPECT_EQ(platform::NameHash(L"foobar"), L"85944171f73967e8");
  // Names that differ only in their last unit cannot collide: the states before it are equal, the
  // XOR makes them differ, and multiplying by an odd prime modulo 2^64 keeps them different.
  EXPECT_NE(platform::NameHash(L"C:\\RUN"), platform::NameHash(L"C:\\RUM"));
}

}  // namespace
