// The resources of the Windows programs as Windows reads them: version information (product,
// version, description) and the application manifest (long paths, supported systems, and no
// code page of its own).

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct Program {
  const char* name;
  fs::path path;
  std::wstring description;
};

class WindowsResourcesTest : public ::testing::TestWithParam<Program> {};

// Looks up one string in the US English, Unicode block (040904B0) of the version data. A missing
// or empty value gives an empty string, so the caller's comparison fails instead of reading a null
// pointer.
std::wstring StringValue(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_P(WindowsResourcesTest, CarriesItsVersionInformation) {
  const std::wstring path = GetParam().path.wstring();
  DWORD handle = 0;
  // Zero means failure, so the assertion below stops the test before an empty buffer is queried.
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u) << "no version information, error " << ::GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  void* fixed = nullptr;
  UINT length = 0;
  // The root block "\" is the binary VS_FIXEDFILEINFO. The pointer returned leads into info, which
  // must outlive it.
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &fixed, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* version = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(version->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(version->dwFileVersionMS, (1u << 16) | 0u);  // 1.0
  EXPECT_EQ(version->dwFileVersionLS, 0u);               // .0.0
  EXPECT_EQ(version->dwProductVersionMS, (1u << 16) | 0u);
  EXPECT_EQ(version->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(StringValue(info, L"ProductName"), L"refresh-icons");
  EXPECT_EQ(StringValue(info, L"ProductVersion"), L"1.0.0");
  EXPECT_EQ(StringValue(info, L"FileVersion"), L"1.0.0");
  EXPECT_EQ(StringValue(info, L"FileDescription"), GetParam().description);
  EXPECT_EQ(StringValue(info, L"OriginalFilename"), GetParam().path.filename().wstring());
}

TEST_P(WindowsResourcesTest, CarriesItsManifest) {
  // Mapped as data only, so none of the program's code runs.
  const HMODULE module =
      ::LoadLibraryExW(GetParam().path.wstring().c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << ::GetLastError();
  // Resource type 24 is RT_MANIFEST.
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const HGLOBAL loaded = ::LoadResource(module, found);
  ASSERT_NE(loaded, nullptr);
  // The copy takes its length from SizeofResource, as the data need not end in a null, and comes
  // before FreeLibrary, which invalidates the resource pointer.
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                             ::SizeofResource(module, found));
  ::FreeLibrary(module);

  // These are literal text matches, so a change of spacing or attribute order in the manifest also
  // fails them.
  EXPECT_THAT(manifest, HasSubstr("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                                  "WindowsSettings\">true</longPathAware>"));
  // Windows 10 and 11, and Windows 7.
  EXPECT_THAT(manifest, HasSubstr("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
  EXPECT_THAT(manifest, HasSubstr("<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"));
  EXPECT_THAT(manifest, HasSubstr("level=\"asInvoker\""));
  // The element, not the comment that says why it is absent.
  EXPECT_THAT(manifest, Not(HasSubstr("<activeCodePage")));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WindowsResourcesTest,
    ::testing::Values(Program{"RefreshIcons", REFRESH_ICONS_EXE,
                              L"Refreshes the profile images on a wiki page"},
                      Program{"SetPageFile", SET_PAGE_FILE_EXE,
                              L"Shows and sets the page file path of refresh-icons"}),
    test_support::CaseName());

}  // namespace
