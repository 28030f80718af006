// What Windows alone does with files: the read-only attribute, a target that another handle holds
// open, directories that CreateFileW cannot open, the program's directory from a long path, and
// the wording of system error codes.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/input_file.h"
#include "platform/messages.h"
#include "platform/program_dir.h"
#include "tests/support/failures.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ErrorOf;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

DWORD Attributes(const std::filesystem::path& path) { return ::GetFileAttributesW(path.c_str()); }

// Sets the attributes of a file while it lives, and clears them again, so that the temporary
// directory can be removed.
class FileAttributes {
 public:
  FileAttributes(const std::filesystem::path& path, DWORD attributes) : path_(path) {
    ::SetFileAttributesW(path_.c_str(), attributes);
  }
  ~FileAttributes() { ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }
  FileAttributes(const FileAttributes&) = delete;
  FileAttributes& operator=(const FileAttributes&) = delete;

 private:
  std::filesystem::path path_;
};

TEST(Win32FileReplacementTest, KeepsTheHiddenAttribute) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  const FileAttributes hidden(target, FILE_ATTRIBUTE_HIDDEN);
  platform::FileReplacement out(target);
  out.Write("new");
  out.Commit();
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_NE(Attributes(target) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// Another program reads the target and has not let others delete or rename it: the rename fails.
TEST(Win32FileReplacementTest, TargetHeldOpenKeepsOldContentAndNoTemporaryFile) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  const HANDLE held =
      ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string message;
  {
    platform::FileReplacement out(target);
    out.Write("new");
    message = ErrorOf([&] { out.Commit(); });
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
  }
  ::CloseHandle(held);
  EXPECT_EQ(message, "cannot replace " + target.string() +
                         ": system error 32 (the file is in use by another program)");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(Win32MessagesTest, SystemErrorsInTheProjectsWords) {
  EXPECT_EQ(platform::SystemErrorReason(ERROR_ACCESS_DENIED), "system error 5 (access denied)");
  EXPECT_EQ(platform::SystemErrorReason(ERROR_FILE_NOT_FOUND), "system error 2 (file not found)");
  EXPECT_EQ(platform::SystemErrorReason(ERROR_SHARING_VIOLATION),
            "system error 32 (the file is in use by another program)");
  EXPECT_EQ(platform::SystemErrorReason(ERROR_LOCK_VIOLATION),
            "system error 33 (part of the file is locked by another program)");
  // A code without words of its own: the number, and maybe the system's text after it.
  const std::string other = platform::SystemErrorReason(ERROR_NOT_READY);
  EXPECT_TRUE(other == "system error 21" || other.starts_with("system error 21: ")) << other;
}

// ---------------------------------------------------------------------------------------------
// The program's directory from a long path

// The program that says whether platform::ProgramDirectory() finds its directory: beside this
// test program, and started from a copy in the directory to be found.
constexpr const wchar_t* kProbeName = L"program-dir-probe.exe";
constexpr const wchar_t* kExpectedVariable = L"REFRESH_TEST_EXPECTED_PROGRAM_DIRECTORY";

std::filesystem::path ThisExecutable() {
  std::wstring name(0x8000, L'\0');
  name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return name;
}

TEST(Win32ProgramDirectoryTest, FindsALongDirectory) {
  // The whole program path is MAX_PATH - 1 units: the first buffer holds it just so.
  const TempDir dir;
  std::filesystem::path deep = dir.path();
  // As near MAX_PATH as a program can be started from: Wine starts none from a longer path.
  const std::size_t room = MAX_PATH - 1 - (1 + std::wstring(kProbeName).size());
  while (deep.native().size() + 1 + 40 <= room) deep /= std::wstring(40, L'd');
  if (deep.native().size() + 1 < room) deep /= std::wstring(room - deep.native().size() - 1, L'e');
  std::filesystem::create_directories(deep);
  const std::filesystem::path copy = deep / kProbeName;
  ASSERT_EQ(copy.native().size(), std::size_t{MAX_PATH - 1});
  std::filesystem::copy_file(ThisExecutable().parent_path() / kProbeName, copy);
  ASSERT_TRUE(::SetEnvironmentVariableW(kExpectedVariable, deep.c_str()));
  std::wstring command = L"\"" + copy.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(kExpectedVariable, nullptr);
  ASSERT_TRUE(started) << "CreateProcessW: " << platform::SystemErrorReason(::GetLastError());
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 1;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(exit_code, 0u) << "the copy in " << platform::PathText(deep);
}

// ---------------------------------------------------------------------------------------------
// Devices, ended processes, links and security descriptors

TEST(Win32InputFileTest, DeviceIsRefusedAsNotARegularFile) {
  EXPECT_EQ(ErrorOf([] { platform::InputFile reader(L"NUL", "template file"); }),
            "cannot open template file NUL: not a regular file");
}

// A template that another program holds open without sharing it (an editor that locks what it
// edits): the system's sharing violation, in words.
TEST(Win32InputFileTest, FileHeldByAnotherProgramIsInUse) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, "line\r\n");
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string message = ErrorOf([&] { platform::InputFile reader(file, "template file"); });
  ::CloseHandle(held);
  EXPECT_EQ(message, "cannot open template file " + file.string() +
                         ": system error 32 (the file is in use by another program)");
}

// A process ended outright (TerminateProcess, as Task Scheduler ends a task) leaves no
// temporary file: it is marked to go with its handle.
TEST(Win32FileReplacementTest, ProcessEndedOutrightLeavesNoTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  EXPECT_EXIT(
      {
        platform::FileReplacement out(target);
        out.Write("new");
        ::TerminateProcess(::GetCurrentProcess(), 1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(Win32FileReplacementTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  const TempDir dir;
  const std::filesystem::path real = dir / "real.txt";
  const std::filesystem::path link = dir / "out.txt";
  WriteBytes(real, "old");
  if (!::CreateSymbolicLinkW(link.c_str(), real.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "cannot make a symbolic link here: error " << ::GetLastError();
  }
  if (Attributes(link) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "CreateSymbolicLinkW succeeds here but makes no link";
  }
  // Where the system cannot say which file a handle opened through the link reads, the link
  // cannot be followed to the file to replace.
  const HANDLE handle = ::CreateFileW(link.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "this system makes the link but opens no file through it: CreateFileW "
                 << platform::SystemErrorReason(::GetLastError());
  }
  std::wstring final_path(1024, L'\0');
  final_path.resize(::GetFinalPathNameByHandleW(handle, final_path.data(),
                                                static_cast<DWORD>(final_path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
  const DWORD final_path_error = ::GetLastError();
  ::CloseHandle(handle);
  if (final_path.empty()) {
    GTEST_SKIP() << "this system does not tell which file a handle opened through the link "
                    "reads: GetFinalPathNameByHandleW "
                 << platform::SystemErrorReason(final_path_error);
  }
  if (!final_path.ends_with(L"real.txt")) {
    GTEST_SKIP() << "this system does not follow the link for a handle opened through it: "
                    "GetFinalPathNameByHandleW gives "
                 << platform::PathText(final_path);
  }
  {
    platform::FileReplacement out(link);
    out.Write("new");
    out.Commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link) ||
              (Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  EXPECT_EQ(ReadBytes(real), "new");
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"out.txt", "real.txt"}));
}

// The DACL of a file, as SDDL.
std::string DaclText(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  LPSTR text = nullptr;
  std::string result;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

TEST(Win32FileReplacementTest, SecurityDescriptorIsKept) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  // Protected: full control for the administrators and this user's group of everyone, read
  // for the users.
  const char* const kDacl = "D:P(A;;FA;;;BA)(A;;FR;;;BU)(A;;FA;;;WD)";
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(kDacl, SDDL_REVISION_1,
                                                                     &wanted, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
  std::wstring name = target.wstring();
  const DWORD set = ::SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  ::LocalFree(wanted);
  const std::string before = DaclText(target);
  if (set != ERROR_SUCCESS || before.find("(A;;FR;;;BU)") == std::string::npos) {
    GTEST_SKIP() << "this file system keeps no DACL that it is given: SetNamedSecurityInfoW "
                 << kDacl << " gives error " << set << ", and the file's DACL reads "
                 << (before.empty() ? "(none)" : before);
  }
  {
    platform::FileReplacement out(target);
    out.Write("new");
    out.Commit();
  }
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(DaclText(target), before);
}

}  // namespace
