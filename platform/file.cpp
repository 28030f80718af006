#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace platform {
namespace {

// "<what> <path>: <strerror(error)>".
std::string ErrorText(std::string_view what, const std::filesystem::path& path, int error) {
  std::string message(what);
  message += ' ';
  message += path.string();
  message += ": ";
  message += std::strerror(error);
  return message;
}

[[noreturn]] void ThrowErrno(std::string_view what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(ErrorText(what, path, error));
}

// read(2) that retries when a signal interrupts it; -1 with errno set on failure.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The first CR in [begin, end), or end. Looks at four code units at a time: lines are long
// enough for that to pay.
const char16_t* FindCr(const char16_t* begin, const char16_t* end) {
  constexpr std::uint64_t kCrInEachUnit = 0x000D000D000D000D;
  constexpr std::uint64_t kOneInEachUnit = 0x0001000100010001;
  constexpr std::uint64_t kHighBitOfEachUnit = 0x8000800080008000;
  const char16_t* p = begin;
  for (std::uint64_t word; end - p >= 4; p += 4) {
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t x = word ^ kCrInEachUnit;  // a unit that was CR is now 0
    if (((x - kOneInEachUnit) & ~x & kHighBitOfEachUnit) != 0) break;
  }
  while (p != end && *p != u'\r') ++p;
  return p;
}

// The directory that holds path: "." for a bare file name.
std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// A name for the temporary file beside target that no other writer of this process or of
// another process picks at the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += '.';
  name += std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  name += ".tmp";
  return DirectoryOf(target) / name;
}

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kWritePermissionBits = 0222;
constexpr mode_t kNewFileMode = 0666;  // before the umask
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;
// Code units of text converted and written at a time: at most 1 MiB of legacy bytes.
constexpr std::size_t kLegacyPieceUnits = std::size_t{1} << 19;

// The size of a huge page of memory on the common systems that have them.
constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

// Written bytes handed to the disk at a time.
constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The number of code units of text, at most `limit`, that form whole characters: a surrogate
// pair is not cut.
std::size_t PieceLength(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  return IsHighSurrogate(text[limit - 1]) ? limit - 1 : limit;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LegacyLineReader

struct LegacyLineReader::State {
  State(const std::filesystem::path& file_path, std::size_t chunk_bytes)
      : path(file_path), chunk(std::max<std::size_t>(chunk_bytes, 1)) {}
  ~State() {
    if (fd >= 0) ::close(fd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::filesystem::path path;
  int fd = -1;
  std::uintmax_t size = 0;
  std::vector<char> chunk;
  TextDecoder decoder{kLegacyCharset, InvalidBytes::kEscape};
  std::u16string text;  // decoded text of the last chunk; text[pos..] is not yet returned
  std::size_t pos = 0;
  std::u16string line;   // a line that a chunk boundary cuts, put together
  bool drained = false;  // the file is read to its end and the decoder flushed

  // Replaces the consumed text by the text of the next chunk (possibly none, when the chunk
  // ends inside a character).
  void Fill() {
    text.clear();
    pos = 0;
    const ssize_t n = ReadSome(fd, chunk.data(), chunk.size());
    if (n < 0) ThrowErrno("cannot read template file", path, errno);
    if (n == 0) {
      decoder.Decode({}, true, text);
      drained = true;
    } else {
      decoder.Decode(std::string_view(chunk.data(), static_cast<std::size_t>(n)), false, text);
    }
  }

  // Whether some text is left, reading on as far as needed to tell.
  bool Available() {
    while (pos == text.size() && !drained) Fill();
    return pos < text.size();
  }
};

LegacyLineReader::LegacyLineReader(const std::filesystem::path& path, std::size_t chunk_bytes)
    : state_(std::make_unique<State>(path, chunk_bytes)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot open template file", path, errno);
  state_->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno("cannot open template file", path, errno);
  if (S_ISDIR(st.st_mode)) ThrowErrno("cannot open template file", path, EISDIR);
  state_->size = S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

LegacyLineReader::~LegacyLineReader() { Close(); }

bool LegacyLineReader::AtEnd() { return state_->fd < 0 || !state_->Available(); }

std::u16string LegacyLineReader::ReadLine() { return std::u16string(ReadLineView()); }

std::u16string_view LegacyLineReader::ReadLineView() {
  State& s = *state_;
  s.line.clear();
  if (s.fd < 0) return s.line;
  while (s.Available()) {
    const char16_t* const begin = s.text.data() + s.pos;
    const char16_t* const end = s.text.data() + s.text.size();
    const char16_t* const cr = FindCr(begin, end);
    s.pos = static_cast<std::size_t>(cr - s.text.data());
    if (cr == end) {
      s.line.append(begin, cr);  // the line goes on in the next chunk
      continue;
    }
    ++s.pos;  // the CR, and the LF after it, possibly at the start of the next chunk
    if (s.line.empty() && s.pos < s.text.size()) {
      // The whole line and what follows its CR are in this chunk: no copy.
      if (s.text[s.pos] == u'\n') ++s.pos;
      return std::u16string_view(begin, static_cast<std::size_t>(cr - begin));
    }
    s.line.append(begin, cr);
    if (s.Available() && s.text[s.pos] == u'\n') ++s.pos;
    return s.line;
  }
  return s.line;  // the last line, without a line end
}

std::uintmax_t LegacyLineReader::SizeHint() const { return state_->size; }

void LegacyLineReader::Close() {
  State& s = *state_;
  if (s.fd < 0) return;
  ::close(s.fd);
  s.fd = -1;
  s.text = std::u16string();
  s.line = std::u16string();
  s.chunk = std::vector<char>();
}

void ReserveTextBuffer(std::u16string& text, std::uintmax_t units) {
  if (units > text.max_size()) {
    throw std::length_error("cannot reserve room for " + std::to_string(units) +
                            " code units of text");
  }
  text.reserve(static_cast<std::size_t>(units));
#ifdef MADV_HUGEPAGE
  // The whole huge pages inside the reservation.
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t end = begin + text.capacity() * sizeof(char16_t);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = end & ~(kHugePageBytes - 1);
  if (first < last) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// FileReplacement

struct FileReplacement::State {
  State() = default;
  ~State() { Discard(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::filesystem::path path;
  std::filesystem::path temporary;  // empty once renamed or removed
  int fd = -1;
  off_t written = 0;          // bytes written so far
  off_t writeback_start = 0;  // bytes before this offset are handed to the disk already

  // Closes and removes the temporary file, if there is one.
  void Discard() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
  }

  // Hands what was written since the last call to the disk once it adds up to a large amount,
  // so that the disk writes while the caller produces more and Commit's fsync has less to wait
  // for. Only a start: fsync still makes the content durable and reports any error.
  void StartWriteback() noexcept {
    if (written - writeback_start < static_cast<off_t>(kWritebackBytes)) return;
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, writeback_start, written - writeback_start, SYNC_FILE_RANGE_WRITE);
#endif
    writeback_start = written;
  }

  // Discards the temporary file and throws message; the target keeps its old content.
  [[noreturn]] void Fail(std::string message) {
    Discard();
    throw std::runtime_error(message);
  }
};

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  const std::filesystem::path directory = DirectoryOf(path);

  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw std::runtime_error("cannot write " + path.string() + ": directory " +
                               directory.string() + " does not exist");
    }
    ThrowErrno("cannot write " + path.string() + ": directory", directory, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    throw std::runtime_error("cannot write " + path.string() + ": " + directory.string() +
                             " is not a directory");
  }

  // An existing target must be writable. No write permission bits at all count as read-only
  // even for a user whom the system would let write it anyway.
  bool keep_mode = false;
  mode_t mode = kNewFileMode;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) ThrowErrno("cannot write", path, EISDIR);
    if ((st.st_mode & kWritePermissionBits) == 0) {
      throw std::runtime_error("cannot write " + path.string() + ": the file is read-only");
    }
    if (::access(path.c_str(), W_OK) != 0) ThrowErrno("cannot write", path, errno);
    keep_mode = true;
    mode = st.st_mode & kPermissionBits;
  } else if (errno != ENOENT) {
    ThrowErrno("cannot write", path, errno);
  }

  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::filesystem::path temporary = TemporaryName(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      s.fd = fd;
      s.temporary = std::move(temporary);
      break;
    }
    if (errno != EEXIST) {
      ThrowErrno("cannot write " + path.string() + ": cannot create", temporary, errno);
    }
  }
  if (s.fd < 0) {
    ThrowErrno("cannot write " + path.string() + ": cannot create a temporary file in", directory,
               EEXIST);
  }
  // The replacement gets the permissions of the file it replaces, whatever the umask.
  if (keep_mode && ::fchmod(s.fd, mode) != 0) s.Fail(ErrorText("cannot write", path, errno));
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view bytes) {
  State& s = *state_;
  if (s.fd < 0) {
    throw std::runtime_error("cannot write " + s.path.string() + ": the file is already closed");
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(s.fd, bytes.data(), std::min(bytes.size(), kMaxWriteBytes));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) s.Fail(ErrorText("cannot write", s.path, n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    s.written += n;
  }
  s.StartWriteback();
}

void FileReplacement::WriteLegacyText(std::u16string_view text) {
  if (state_->fd < 0) {
    throw std::runtime_error("cannot write " + state_->path.string() +
                             ": the file is already closed");
  }
  std::vector<char> bytes(MaxLegacyBytes(kLegacyPieceUnits));
  while (!text.empty()) {
    const std::size_t units = PieceLength(text, kLegacyPieceUnits);
    const std::size_t length = ToLegacyBytes(text.substr(0, units), bytes);
    Write(std::string_view(bytes.data(), length));
    text.remove_prefix(units);
  }
}

void FileReplacement::Commit() {
  State& s = *state_;
  if (s.fd < 0) {
    throw std::runtime_error("cannot write " + s.path.string() + ": the file is already closed");
  }
  if (::fsync(s.fd) != 0) s.Fail(ErrorText("cannot write", s.path, errno));
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) s.Fail(ErrorText("cannot write", s.path, errno));
  if (::rename(s.temporary.c_str(), s.path.c_str()) != 0) {
    s.Fail(ErrorText("cannot replace", s.path, errno));
  }
  s.temporary.clear();

  // Makes the rename itself durable. Some file systems cannot sync a directory (EINVAL).
  const std::filesystem::path directory = DirectoryOf(s.path);
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0)
    ThrowErrno("cannot sync the directory of " + s.path.string() + ":", directory, errno);
  const int synced = ::fsync(dir_fd);
  const int sync_error = errno;
  ::close(dir_fd);
  if (synced != 0 && sync_error != EINVAL) {
    ThrowErrno("cannot sync the directory of " + s.path.string() + ":", directory, sync_error);
  }
}

}  // namespace platform
