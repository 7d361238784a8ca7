#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif


#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/NamedObjects.h"
#include "platform/posix/PosixUtil.h"
#include "platform/posix/Port.h"

namespace platform {
namespace posix {

namespace {

constexpr char16_t kPipePrefix[] = u"\\\\.\\pipe\\";

bool IsPrivate(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

// Checks that `path` is a real directory of ours with mode 0700, without
// creating or changing anything. 0 or an errno code.
std::uint32_t CheckPrivate(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return StoreErrno(nullptr);
  return IsPrivate(st) ? 0 : EACCES;
}

// Makes `path` a private directory: created 0700 when missing; one of ours
// whose mode the umask (or an old run) changed gets 0700 again. Anything
// else there (someone else's, a symlink, a file) is refused.
std::uint32_t MakePrivate(const std::string& path, bool create) {
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return StoreErrno(nullptr);
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return StoreErrno(nullptr);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return EACCES;
  if ((st.st_mode & 07777) != 0700) {
    // Through a descriptor of the very directory just seen, never a path
    // that could have become a symlink since.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) return StoreErrno(nullptr);
    struct stat now{};
    const bool same = fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    const bool fixed = same && fchmod(fd, 0700) == 0;
    CloseFd(fd);
    if (!fixed) return EACCES;
  }
  return CheckPrivate(path);
}

// $XDG_RUNTIME_DIR counts only as a real directory of ours in memory.
bool UsableXdgDirectory(const char* xdg) {
  if (xdg == nullptr || xdg[0] != '/') return false;
  struct stat st{};
  if (lstat(xdg, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return port::IsMemoryFileSystem(xdg);
}

// What the first look found: plain storage, so no destructor runs on it at
// exit (a static object's destructor may remove its name after every other
// static has gone, and needs the path then) and nothing of it stays on the
// heap when the library is unloaded.
struct Resolved {
  std::uint32_t code;
  char path[PATH_MAX];
};

std::uint32_t Resolve(std::string& path, bool* madeTemporary) {
  const char* chosen = std::getenv(kRuntimeDirVariable);
  if (chosen != nullptr && chosen[0] != '\0') {
    path = chosen;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path[0] == '/' ? CheckPrivate(path) : EINVAL;
  }
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (UsableXdgDirectory(xdg)) {
    path = std::string(xdg) + "/ostrazq";
    if (MakePrivate(path, true) == 0) return 0;
  }
  const std::string uid = std::to_string(geteuid());
  path = "/dev/shm/ostrazq-" + uid;
  if (MakePrivate(path, true) == 0) return 0;
  // The per-user name is taken: a directory of our own under a name
  // nobody can predict.
  path = "/dev/shm/ostrazq-" + uid + "-XXXXXX";
  if (mkdtemp(&path[0]) == nullptr) return StoreErrno(nullptr);
  *madeTemporary = true;
  return MakePrivate(path, false);
}

const Resolved& TheRuntimeDirectory() {
  static const Resolved resolved = [] {
    Resolved r{};
    std::string path;
    bool madeTemporary = false;
    r.code = Resolve(path, &madeTemporary);
    if (r.code == 0 && path.size() >= sizeof r.path) r.code = ENAMETOOLONG;
    if (r.code == 0) std::memcpy(r.path, path.c_str(), path.size() + 1);
    // A mkdtemp directory is this process's alone: it goes at exit when no
    // object is left in it (rmdir fails otherwise, which is what we want).
    if (r.code == 0 && madeTemporary) std::atexit([] { rmdir(TheRuntimeDirectory().path); });
    return r;
  }();
  return resolved;
}

}  // namespace

std::uint32_t RuntimeDirectory(std::string* path) {
  const Resolved& resolved = TheRuntimeDirectory();
  if (resolved.code == 0 && path != nullptr) *path = resolved.path;
  return resolved.code;
}

int OpenRuntimeDirectory(std::uint32_t* error) {
  std::string path;
  if (const std::uint32_t code = RuntimeDirectory(&path)) {
    SetError(error, code);
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) {
    StoreErrno(error);
    return -1;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !IsPrivate(st)) {
    SetError(error, EACCES);
    CloseFd(fd);
    return -1;
  }
  return fd;
}

std::string ObjectFileName(const char* prefix, const char16_t* name) {
  std::string plain = Utf8(name);
  const std::string original = plain;
  for (char& c : plain) {
    if (c == '/' || c == '\\') c = '_';
  }
  std::string file = std::string(prefix) + plain;
  if (file.size() > NAME_MAX) file = std::string(prefix) + HexDigest(original);
  return file;
}

std::uint32_t SocketPath(const char16_t* pipeName, std::string* path) {
  if (pipeName == nullptr) return EINVAL;
  std::string directory;
  if (const std::uint32_t code = RuntimeDirectory(&directory)) return code;
  std::u16string wide(pipeName);
  const std::size_t prefixLength = sizeof(kPipePrefix) / sizeof(char16_t) - 1;
  if (wide.compare(0, prefixLength, kPipePrefix) == 0) wide.erase(0, prefixLength);
  std::string file = Utf8(wide.c_str());
  const std::string original = file;
  for (char& c : file) {
    if (c == '/') c = '_';
  }
  *path = directory + "/" + file;
  const bool fits = path->size() < sizeof(sockaddr_un::sun_path);
  if (file.empty() || file == "." || file == ".." || !fits) {
    *path = directory + "/" + HexDigest(original);
  }
  return path->size() < sizeof(sockaddr_un::sun_path) ? 0 : ENAMETOOLONG;
}

}  // namespace posix
}  // namespace platform
