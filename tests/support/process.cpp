#include "tests/support/process.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tests/support/windows_utf8.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include "tests/support/refuse_chown_linux.h"

extern char** environ;
#endif

namespace test_support {
namespace {

// code is an errno value on POSIX and a GetLastError() value on Windows; system_category() turns
// either into text.
[[noreturn]] void ThrowSystemError(const std::string& what, int code) {
  throw std::runtime_error(what + ": " + std::system_category().message(code));
}

#ifdef _WIN32

[[noreturn]] void ThrowLastError(const std::string& what) {
  ThrowSystemError(what, static_cast<int>(::GetLastError()));
}

// Closes its handle once. Null and INVALID_HANDLE_VALUE both count as empty, since CreateFileW
// reports failure with the second and not with null.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  HANDLE get() const { return handle_; }
  // Call it on an empty object: a handle already held would be overwritten without being closed.
  HANDLE* out() { return &handle_; }  // for a function that writes a new handle
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// argument as CommandLineToArgvW and the C runtime read it back: quoted when it is empty or
// holds a space, a tab or a quote; backslashes doubled where a quote follows them.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  // Length of the current run of backslashes, held back because how they must be written depends
  // on the character after them.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Doubled backslashes read back as themselves, and the extra one makes the quote literal:
      // one backslash before a quote becomes three.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      // Before any other character backslashes are literal, so C:\a b only gains the surrounding
      // quotes.
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote comes next, so a trailing run is doubled; otherwise its last backslash would
  // escape that quote and the argument would run on into the next one.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

OwnedHandle OpenNullDevice(DWORD access) {
  // TRUE makes the handle inheritable, which it must be to appear in the child's handle list.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) ThrowLastError("cannot open NUL");
  return handle;
}

// The handle list that a child inherits, and nothing else that the test process holds.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    // The sizing call is expected to fail; what it yields is the number of bytes that the list
    // needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      ThrowLastError("InitializeProcThreadAttributeList");
    }
    // The destructor does not run when the constructor throws, so a failure here has to delete the
    // initialized list itself.
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      ThrowLastError("UpdateProcThreadAttribute");
    }
  }
  ~InheritedHandles() { ::DeleteProcThreadAttributeList(list_); }
  // list_ points into buffer_, and the list refers to handles_, so a member-wise copy would refer
  // to the storage of the original.
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  // The attribute list keeps a pointer to this array, not a copy, so it has to live as long as the
  // list.
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  std::array<char, 4096> buffer;
  DWORD read = 0;
  while (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
         read > 0) {
    bytes.append(buffer.data(), read);
  }
  return bytes;  // ERROR_BROKEN_PIPE: the child has closed its end
}

#else

// Sole owner of a descriptor; -1 means none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  int get() const { return fd_; }
  // Gives up ownership without closing; the caller must close the descriptor.
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int SignalNumber(Stop stop) {
  switch (stop) {
    case Stop::kTerminate:
      return SIGTERM;
    case Stop::kInterrupt:
      return SIGINT;
    case Stop::kHangUp:
      return SIGHUP;
  }
  return SIGTERM;
}

// Everything written to the two pipes until both are closed, read as it comes, so that a child
// that fills one is never left waiting.
void ReadAll(int output_fd, std::string& output, int error_fd, std::string& error) {
  // poll skips entries whose descriptor is negative, so setting fd to -1 retires a finished pipe
  // while the other goes on.
  std::array<pollfd, 2> fds{{{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}}};
  std::array<std::string*, 2> texts{&output, &error};
  std::array<char, 4096> buffer;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError("poll", errno);
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report POLLHUP alone, and
      // the read then returns 0 and retires it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        texts[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
  }
}

#endif

}  // namespace

#ifdef _WIN32

namespace {

// A child process with the read ends of the pipes that are its standard output and error.
struct Started {
  OwnedHandle process;
  OwnedHandle output_read;
  OwnedHandle error_read;
  DWORD id = 0;
  std::string name;  // the program's path, for messages
};

// Starts program with the creation flags given; standard input is the null device. Windows
// has none of the child settings: only the empty ones are taken.
Started Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& working_directory, DWORD creation_flags,
              const ChildSettings& settings) {
  if (!settings.ignored.empty() || settings.file_size_limit || settings.user ||
      settings.chown_refused) {
    throw std::runtime_error("no stop signals, file size limit, user or refused chown on Windows");
  }
  std::wstring command_line = QuotedArgument(program.wstring());
  for (const std::string& argument : arguments) {
    command_line += L' ';
    command_line += QuotedArgument(test_support::WideFromUtf8(argument));
  }
  Started started;
  OwnedHandle error_write;
  OwnedHandle output_write;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(started.error_read.out(), error_write.out(), &inherit, 0)) {
    ThrowLastError("CreatePipe");
  }
  ::SetHandleInformation(started.error_read.get(), HANDLE_FLAG_INHERIT, 0);
  if (!::CreatePipe(started.output_read.out(), output_write.out(), &inherit, 0)) {
    ThrowLastError("CreatePipe");
  }
  ::SetHandleInformation(started.output_read.get(), HANDLE_FLAG_INHERIT, 0);
  if (settings.closed_output) {
    started.output_read.Reset();
    started.error_read.Reset();
  }
  const OwnedHandle input = OpenNullDevice(GENERIC_READ);
  const InheritedHandles inherited({input.get(), output_write.get(), error_write.get()});

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output_write.get();
  startup.StartupInfo.hStdError = error_write.get();
  startup.lpAttributeList = inherited.get();
  PROCESS_INFORMATION process{};
  const std::wstring directory = working_directory.wstring();
  if (!::CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | creation_flags, nullptr, directory.c_str(),
                        &startup.StartupInfo, &process)) {
    ThrowLastError("cannot start " + program.string());
  }
  ::CloseHandle(process.hThread);
  *started.process.out() = process.hProcess;
  started.id = process.dwProcessId;
  started.name = program.string();
  return started;  // the child's copies of the write ends stay open until it ends
}

// Appends to bytes what the pipe holds now, without waiting; false once the pipe is closed.
bool ReadWaiting(HANDLE pipe, std::string& bytes) {
  for (;;) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    if (waiting == 0) return true;
    std::string chunk(waiting, '\0');
    DWORD read = 0;
    if (!::ReadFile(pipe, chunk.data(), waiting, &read, nullptr)) return false;
    bytes.append(chunk.data(), read);
  }
}

// Reads the child's standard output and error until it has ended, both at once so that a child
// that fills one is never left waiting, and waits for it: without a limit for a program that
// ends by itself, or for at most limit after a request to stop, so that a request that went
// nowhere fails the test with its name instead of holding it until ctest ends it.
ProcessResult Finish(const Started& started, std::optional<std::chrono::seconds> limit) {
  ProcessResult result;
  if (!limit) {
    std::thread output_reader([&] { result.standard_output = ReadAll(started.output_read.get()); });
    result.standard_error = ReadAll(started.error_read.get());
    output_reader.join();
    ::WaitForSingleObject(started.process.get(), INFINITE);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    bool output_open = true;
    bool error_open = true;
    for (bool ended = false; !ended;) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error(
            started.name + " has not ended " + std::to_string(limit->count()) +
            " s after the request to stop; its standard error so far: " + result.standard_error);
      }
      ended = ::WaitForSingleObject(started.process.get(), 10) == WAIT_OBJECT_0;
      if (output_open) {
        output_open = ReadWaiting(started.output_read.get(), result.standard_output);
      }
      if (error_open) error_open = ReadWaiting(started.error_read.get(), result.standard_error);
    }
  }
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(started.process.get(), &exit_code)) {
    ThrowLastError("GetExitCodeProcess");
  }
  result.exit_status = static_cast<int>(exit_code);
  return result;
}

// The directory of the running test program, where the build puts send-ctrl-c.exe.
std::filesystem::path ThisProgramDirectory() {
  std::wstring name(0x8000, L'\0');
  name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return std::filesystem::path(name).parent_path();
}

// Starts a thread at CtrlRoutine in process, the routine through which the console delivers a
// control event to each process attached to it: the process's handlers run as for that event.
// For the events that no call sends (closing the console) or that Wine does not generate
// (Ctrl+Break: GenerateConsoleCtrlEvent fails with error 6). The system's modules are at the
// same address in every process of a session.
void DeliverControlEvent(HANDLE process, DWORD event) {
  const HMODULE kernelbase = ::GetModuleHandleW(L"kernelbase.dll");
  if (kernelbase == nullptr) ThrowLastError("kernelbase.dll");
  const FARPROC routine = ::GetProcAddress(kernelbase, "CtrlRoutine");
  if (routine == nullptr) ThrowLastError("CtrlRoutine");
  const OwnedHandle thread(::CreateRemoteThread(
      process, nullptr, 0,
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
      reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr));
  if (thread.get() == nullptr) ThrowLastError("CreateRemoteThread");
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory,
                         const ChildSettings& settings) {
  return Finish(Start(program, arguments, working_directory, 0, settings), std::nullopt);
}

std::string ExecutableName(const std::string& name) { return name + ".exe"; }

std::string TextLineEnd() { return "\r\n"; }

std::string AsWritten(const std::string& utf8) {
  return NarrowFromWide(WideFromUtf8(utf8), CP_ACP);
}

struct HeldOpenFile::Handle {
  explicit Handle(HANDLE handle) : file(handle) {}
  OwnedHandle file;
};

HeldOpenFile::HeldOpenFile(const std::filesystem::path& path) {
  // No FILE_SHARE_DELETE: nobody may rename or delete the file, or replace it, meanwhile.
  const HANDLE file =
      ::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError("cannot open " + path.string());
  handle_ = std::make_unique<Handle>(file);
}

// Follows from the sharing mode in the constructor above.
bool HeldOpenFileBlocksReplacement() { return true; }

struct StartedProcess::Child {
  Started started;
  bool waited = false;
};

// A console of its own without a window: the test's console, if it has one, sees no event.
StartedProcess::StartedProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& working_directory,
                               const ChildSettings& settings)
    : child_(std::make_unique<Child>(
          Child{Start(program, arguments, working_directory, CREATE_NO_WINDOW, settings)})) {}

// The wait is bounded: the test has failed already when the program still runs here.
StartedProcess::~StartedProcess() {
  if (child_->waited) return;
  ::TerminateProcess(child_->started.process.get(), 1);
  ::WaitForSingleObject(child_->started.process.get(), 60'000);
}

void StartedProcess::Signal(Stop stop) {
  if (stop == Stop::kInterrupt) {
    const ProcessResult sent =
        RunProcess(ThisProgramDirectory() / "send-ctrl-c.exe", {std::to_string(child_->started.id)},
                   ThisProgramDirectory());
    if (sent.exit_status != 0) throw std::runtime_error(sent.standard_error);
    return;
  }
  DeliverControlEvent(child_->started.process.get(),
                      stop == Stop::kTerminate ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT);
}

ProcessResult StartedProcess::Wait() {
  ProcessResult result = Finish(child_->started, std::chrono::seconds(120));
  child_->waited = true;
  return result;
}

bool CanLimitFileSize() { return false; }

#else

// Should Wait() throw, the temporary's destructor still kills and reaps the child.
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory,
                         const ChildSettings& settings) {
  return StartedProcess(program, arguments, working_directory, settings).Wait();
}

std::string ExecutableName(const std::string& name) { return name; }

std::string TextLineEnd() { return "\n"; }

std::string AsWritten(const std::string& utf8) { return utf8; }

struct HeldOpenFile::Handle {
  explicit Handle(int fd) : file(fd) {}
  Fd file;
};

HeldOpenFile::HeldOpenFile(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowSystemError("cannot open " + path.string(), errno);
  handle_ = std::make_unique<Handle>(fd);
}

// POSIX lets an open file be renamed over or unlinked; the descriptor simply goes on referring to
// the old file.
bool HeldOpenFileBlocksReplacement() { return false; }

struct StartedProcess::Child {
  pid_t pid = -1;
  Fd error_read;
  Fd output_read;
  bool waited = false;
};

StartedProcess::StartedProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& working_directory,
                               const ChildSettings& settings)
    : child_(std::make_unique<Child>()) {
  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) ThrowSystemError("pipe", errno);
  Fd error_read(pipe_fds[0]);
  Fd error_write(pipe_fds[1]);
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) ThrowSystemError("pipe", errno);
  Fd output_read(pipe_fds[0]);
  Fd output_write(pipe_fds[1]);
  if (settings.closed_output) {
    output_read.Reset();
    error_read.Reset();
  }
  // Tells the parent why the child could not start: closed unread when the exec succeeds.
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) ThrowSystemError("pipe", errno);
  Fd start_read(pipe_fds[0]);
  Fd start_write(pipe_fds[1]);
  // Everything the child needs is made before the fork: after it, in a process of several
  // threads, the child makes only async-signal-safe calls.
  const std::string path = program.string();
  const std::string directory = working_directory.string();
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<int> ignored;
  for (const Stop stop : settings.ignored) ignored.push_back(SignalNumber(stop));
  rlimit file_size{};
  if (settings.file_size_limit) {
    ::getrlimit(RLIMIT_FSIZE, &file_size);
    file_size.rlim_cur = static_cast<rlim_t>(*settings.file_size_limit);
  }
  std::vector<gid_t> groups;
  if (settings.user) groups.assign(settings.user->groups.begin(), settings.user->groups.end());
  // The dispositions that the child starts from: the default, or ignored where asked.
  constexpr std::array<int, 5> kSet{SIGTERM, SIGINT, SIGHUP, SIGXFSZ, SIGPIPE};

  child_->pid = ::fork();
  if (child_->pid < 0) ThrowSystemError("cannot start " + path, errno);
  if (child_->pid == 0) {
    const auto fail = [&](int code) {
      static_cast<void>(::write(start_write.get(), &code, sizeof code));
      ::_exit(127);
    };
    for (const int number : kSet) {
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      for (const int i : ignored) {
        if (i == number) action.sa_handler = SIG_IGN;
      }
      ::sigemptyset(&action.sa_mask);
      if (::sigaction(number, &action, nullptr) != 0) fail(errno);
    }
    if (settings.file_size_limit && ::setrlimit(RLIMIT_FSIZE, &file_size) != 0) fail(errno);
    if (settings.user &&
        (::setgroups(groups.size(), groups.data()) != 0 ||
         ::setresgid(settings.user->gid, settings.user->gid, settings.user->gid) != 0 ||
         ::setresuid(settings.user->uid, settings.user->uid, settings.user->uid) != 0)) {
      fail(errno);
    }
    if (settings.chown_refused && !RefuseChown()) fail(errno);
    if (::chdir(directory.c_str()) != 0) fail(errno);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0) fail(errno);
    if (::dup2(null_in, STDIN_FILENO) < 0 || ::dup2(output_write.get(), STDOUT_FILENO) < 0 ||
        ::dup2(error_write.get(), STDERR_FILENO) < 0) {
      fail(errno);
    }
    if (null_in != STDIN_FILENO) ::close(null_in);
    ::execve(path.c_str(), argv.data(), environ);
    fail(errno);
  }
  start_write.Reset();
  output_write.Reset();
  error_write.Reset();
  child_->error_read = Fd(error_read.Release());
  child_->output_read = Fd(output_read.Release());
  int code = 0;
  ssize_t n = 0;
  while ((n = ::read(start_read.get(), &code, sizeof code)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof code)) {
    int status = 0;
    while (::waitpid(child_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child_->waited = true;
    ThrowSystemError("cannot start " + path, code);
  }
}

// A child never waited for is killed, not asked to stop, and then reaped, so that neither a
// running process nor a zombie outlives the object.
StartedProcess::~StartedProcess() {
  if (child_->waited) return;
  ::kill(child_->pid, SIGKILL);
  int status = 0;
  while (::waitpid(child_->pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void StartedProcess::Signal(Stop stop) { ::kill(child_->pid, SignalNumber(stop)); }

// Reads before it waits: a child blocked on a full pipe would never exit. The reading ends only
// when no process holds a write end, so a grandchild that inherited one prolongs it.
ProcessResult StartedProcess::Wait() {
  ProcessResult result;
  ReadAll(child_->output_read.get(), result.standard_output, child_->error_read.get(),
          result.standard_error);
  int status = 0;
  while (::waitpid(child_->pid, &status, 0) < 0) {
    if (errno != EINTR) ThrowSystemError("waitpid", errno);
  }
  child_->waited = true;
  // Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
  // ended_by_signal tells the latter from a plain exit(137).
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.ended_by_signal = WIFSIGNALED(status);
  return result;
}

bool CanLimitFileSize() { return true; }

#endif

// Shared by both platforms; placed after the branches, where Handle is a complete type, and
// destroying that closes the file.
HeldOpenFile::~HeldOpenFile() = default;

}  // namespace test_support
