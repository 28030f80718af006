#pragma once
// The kinds of thing that the target of a file replacement may be, each laid out in a test's
// own directory, and a picture of a directory's nodes, so that a test can tell that a refused
// replacement left every node as it was. Devices, FIFOs and sockets are made beside the target:
// a test never points at a real device or system file.

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace test_support {

// The most bytes of a file that NodesOf holds; a larger file (a program) is told by its size.
inline constexpr std::uintmax_t kMaxPicturedBytes = std::uintmax_t{1} << 16;

// What each node of directory is: its kind, and its content (a regular file), the path it holds
// (a link), its device number (a device) or the nodes in it (a directory).
inline std::map<std::string, std::string> NodesOf(const std::filesystem::path& directory) {
  std::map<std::string, std::string> nodes;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::filesystem::path& path = entry.path();
    std::string node;
#ifndef _WIN32
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
    node = "mode " + std::to_string(st.st_mode) + " owner " + std::to_string(st.st_uid) + ":" +
           std::to_string(st.st_gid) + " device " + std::to_string(st.st_rdev) + " inode " +
           std::to_string(st.st_ino) + " ";
#endif
    if (entry.is_symlink()) {
      node += "link to " + std::filesystem::read_symlink(path).string();
    } else if (entry.is_directory()) {
      for (const auto& [name, inner] : NodesOf(path)) node += "[" + name + ": " + inner + "]";
    } else if (entry.is_regular_file() && entry.file_size() <= kMaxPicturedBytes) {
      node += "file " + ReadBytes(path);
    } else if (entry.is_regular_file()) {
      node += "file of " + std::to_string(entry.file_size()) + " bytes";
    }
    nodes.emplace(path.filename().string(), node);
  }
  return nodes;
}

// Makes a symbolic link at link to target (relative to the link's directory); "" when made,
// else why this system makes none.
inline std::string MakeLink(const std::filesystem::path& target,
                            const std::filesystem::path& link) {
#ifdef _WIN32
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return "cannot make a symbolic link here: error " + std::to_string(::GetLastError());
  }
  if (!std::filesystem::is_symlink(link)) {
    std::filesystem::remove(link);
    return "CreateSymbolicLinkW succeeds here but makes no link that the C++ library sees";
  }
#else
  std::filesystem::create_symlink(target, link);
#endif
  return "";
}

// Makes a node that is no regular file or directory at path, of the kind that mode gives
// (S_IFCHR, S_IFIFO, S_IFSOCK); "" when made, else why this system has none. The character
// device is the null device's twin (1, 3), made by mknod in the test's own directory.
inline std::string MakeSpecialNode(const std::filesystem::path& path, [[maybe_unused]] int mode) {
#ifdef _WIN32
  static_cast<void>(path);
  return "Windows has no devices, FIFOs or sockets that a directory holds";
#else
  if (mode == S_IFSOCK) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return "the path is too long for a socket";
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return bound ? "" : std::string("cannot make a socket: ") + std::strerror(error);
  }
  const dev_t device = mode == S_IFCHR ? makedev(1, 3) : 0;
  if (::mknod(path.c_str(), static_cast<mode_t>(mode) | 0666, device) != 0) {
    return "cannot make the node (mknod): " + std::string(std::strerror(errno));
  }
  return "";
#endif
}

#ifdef _WIN32
inline constexpr int kCharacterDevice = 0, kFifo = 0, kSocket = 0;
#else
inline constexpr int kCharacterDevice = S_IFCHR, kFifo = S_IFIFO, kSocket = S_IFSOCK;
#endif

// One kind of target, laid out at path with "old" content where it leads to a file; a row of
// a table (tests/support/case_name.h).
struct TargetKind {
  const char* name;
  // Lays out the target; "" when done, else why this system has no such target.
  std::string (*lay_out)(const std::filesystem::path& path);
  // What the refusal says the target is ("it is a FIFO"), with {DIR} for the target's
  // directory; nullptr for a target that is replaced.
  const char* refusal;
  // The name, in the target's directory, of the file that gets the new content.
  const char* written;
};

inline const std::vector<TargetKind>& TargetKinds() {
  static const std::vector<TargetKind> kinds{
      {"Missing", [](const std::filesystem::path&) { return std::string(); }, nullptr, nullptr},
      {"Regular",
       [](const std::filesystem::path& path) {
         WriteBytes(path, "old");
         return std::string();
       },
       nullptr, nullptr},
      {"LinkToRegular",
       [](const std::filesystem::path& path) {
         WriteBytes(path.parent_path() / "real.txt", "old");
         return MakeLink("real.txt", path);
       },
       nullptr, "real.txt"},
      {"LinkChain",
       [](const std::filesystem::path& path) {
         std::filesystem::create_directory(path.parent_path() / "real");
         WriteBytes(path.parent_path() / "real" / "page.txt", "old");
         const std::string made = MakeLink("real/page.txt", path.parent_path() / "first.txt");
         return made.empty() ? MakeLink("first.txt", path) : made;
       },
       nullptr, "real/page.txt"},
      {"DanglingLink", [](const std::filesystem::path& path) { return MakeLink("made.txt", path); },
       nullptr, "made.txt"},
      {"CharacterDevice",
       [](const std::filesystem::path& path) { return MakeSpecialNode(path, kCharacterDevice); },
       "it is a character device", nullptr},
      {"Fifo", [](const std::filesystem::path& path) { return MakeSpecialNode(path, kFifo); },
       "it is a FIFO", nullptr},
      {"Socket", [](const std::filesystem::path& path) { return MakeSpecialNode(path, kSocket); },
       "it is a socket", nullptr},
      {"LinkToDevice",
       [](const std::filesystem::path& path) {
         const std::string made = MakeSpecialNode(path.parent_path() / "node", kCharacterDevice);
         return made.empty() ? MakeLink("node", path) : made;
       },
       "it leads to {DIR}node, which is a character device", nullptr},
      {"Directory",
       [](const std::filesystem::path& path) {
         std::filesystem::create_directory(path);
         WriteBytes(path / "inside.txt", "kept");
         return std::string();
       },
       "it is a directory", nullptr},
  };
  return kinds;
}

// The refusal's words for kind at a target in directory.
inline std::string RefusalWords(const TargetKind& kind, const std::filesystem::path& directory) {
  std::string words = kind.refusal;
  const std::size_t at = words.find("{DIR}");
  if (at != std::string::npos) {
    words.replace(at, 5, (directory / "").string());
  }
  return words + "; only a regular file is replaced";
}

}  // namespace test_support
