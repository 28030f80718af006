/*
 * Points standard error at a newly made or emptied file and keeps the previous target, which the
 * destructor puts back. Objects whose lives overlap must go in the reverse order of their making.
 */
#include "tests/support/stderr_capture.h"

#include <stdexcept>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace test_support {

#ifdef _WIN32

StderrToFile::StderrToFile(const std::filesystem::path& file) {
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + file.string());
  // Only the process's standard handle changes; the C runtime's stderr keeps the handle it already
  // has.
  saved_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_ERROR_HANDLE));
  file_ = reinterpret_cast<std::intptr_t>(handle);
  ::SetStdHandle(STD_ERROR_HANDLE, handle);
}

StderrToFile::~StderrToFile() {
  ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(saved_));
  ::CloseHandle(reinterpret_cast<HANDLE>(file_));
}

#else

StderrToFile::StderrToFile(const std::filesystem::path& file) {
  // Text still buffered belongs to the old target, so it leaves before the switch.
  std::fflush(stderr);
  // O_CLOEXEC marks this descriptor alone; the copy that dup2 makes stays open in programs started
  // meanwhile.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + file.string());
  saved_ = ::dup(STDERR_FILENO);
  file_ = fd;
  ::dup2(fd, STDERR_FILENO);
}

StderrToFile::~StderrToFile() {
  ::dup2(static_cast<int>(saved_), STDERR_FILENO);
  ::close(static_cast<int>(saved_));
  ::close(static_cast<int>(file_));
}

#endif

}  // namespace test_support
