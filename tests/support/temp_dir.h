#pragma once
// A fresh directory under the system's temporary directory for one test, removed with
// everything in it when it goes, and whole-file helpers for the tests that use it.

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class TempDir {
 public:
#ifdef _WIN32
  // GetTempPathW and a random name, made with CreateDirectoryW, which fails rather than opens a
  // directory that exists: another name is tried then.
  TempDir() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::wstring name = L"refresh-test." + std::to_wstring(random()) + L"." +
                                std::to_wstring(::GetCurrentProcessId());
      const std::filesystem::path candidate = std::filesystem::path(temp) / name;
      if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
        path_ = candidate;
        return;
      }
      if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary directory under the temporary path");
  }
#else
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "refresh-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = pattern;
  }
#endif
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole file, or nothing when it cannot be read (a missing file among them), so that a test
// can compare what a file holds with what it should hold, absence included.
inline std::optional<std::string> BytesIfAny(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in directory, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file of a directory as a test compares it before and after a run: its name, its bytes and
// when it was last written.
struct FileState {
  std::string name;
  std::string bytes;
  std::filesystem::file_time_type modified;
  bool operator==(const FileState&) const = default;
};
inline void PrintTo(const FileState& file, std::ostream* os) {
  *os << file.name << " (" << file.bytes.size() << " bytes, written at "
      << file.modified.time_since_epoch().count() << ")";
}

// Every file in directory, sorted by name.
inline std::vector<FileState> FileStates(const std::filesystem::path& directory) {
  std::vector<FileState> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    files.push_back({entry.path().filename().string(), ReadBytes(entry.path()),
                     std::filesystem::last_write_time(entry.path())});
  }
  std::sort(files.begin(), files.end(),
            [](const FileState& a, const FileState& b) { return a.name < b.name; });
  return files;
}

}  // namespace test_support
