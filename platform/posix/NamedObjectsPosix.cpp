#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/NamedObjects.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/posix/PosixUtil.h"

namespace platform {

namespace {

// The pid that follows `marker` in `file` (8 upper-case hex digits), or 0.
pid_t PidAfterMarker(const char* file, const std::string& marker) {
  const char* at = std::strstr(file, marker.c_str());
  if (at == nullptr) return 0;
  at += marker.size();
  std::uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = at[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return 0;  // also the terminating '\0' of a short name
    }
    value = value << 4 | digit;
  }
  // Above INT32_MAX it is no pid (kill would read it as a group).
  return value <= 0x7FFFFFFFu ? static_cast<pid_t>(value) : 0;
}

// The markers being swept now, one sweep of each at a time. Sessions that a
// host opens together would each read the whole directory while the others
// create their objects in it, and a creation waits for every reader: at 64
// sessions, tens of milliseconds before each player could start. A sweep
// asked for while one of the same marker runs is left to that one.
class Sweeps {
 public:
  bool Begin(const std::string& marker) {
    std::lock_guard<std::mutex> guard(lock_);
    if (std::find(running_.begin(), running_.end(), marker) != running_.end()) return false;
    running_.push_back(marker);
    return true;
  }
  void End(const std::string& marker) {
    std::lock_guard<std::mutex> guard(lock_);
    running_.erase(std::find(running_.begin(), running_.end(), marker));
  }

 private:
  std::mutex lock_;
  std::vector<std::string> running_;
};

Sweeps* TheSweeps() { return posix::OfThisProcess<Sweeps>(); }

void Sweep(const std::string& tag) {
  int fd = posix::OpenRuntimeDirectory(nullptr);
  if (fd == -1) return;
  DIR* dir = fdopendir(fd);  // owns fd from here
  if (dir == nullptr) {
    posix::CloseFd(fd);
    return;
  }
  const pid_t self = getpid();
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = PidAfterMarker(entry->d_name, tag);
    if (pid <= 0 || pid == self || posix::ProcessExists(pid)) continue;
    // Only what a session of ours can have left: our files and sockets.
    struct stat st{};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if ((!S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode)) || st.st_uid != geteuid()) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

std::string NamedObjectDirectory() {
  std::string path;
  return posix::RuntimeDirectory(&path) == 0 ? path : std::string();
}

std::string NamedObjectFile(NamedObjectKind kind, const char16_t* name) {
  std::string path;
  switch (kind) {
    case NamedObjectKind::Event:
    case NamedObjectKind::Mapping:
      if (posix::RuntimeDirectory(&path) != 0) return std::string();
      return path + "/" +
             posix::ObjectFileName(kind == NamedObjectKind::Event ? posix::kEventPrefix : posix::kMappingPrefix, name);
    case NamedObjectKind::Pipe:
      if (posix::SocketPath(name, &path) != 0) return std::string();
      return path;
  }
  return std::string();
}

void RemoveObjectsOfEndedProcesses(const char16_t* marker) {
  const std::string tag = posix::Utf8(marker);
  if (tag.empty()) return;
  Sweeps* sweeps = TheSweeps();
  try {
    if (sweeps == nullptr || !sweeps->Begin(tag)) return;
  } catch (const std::bad_alloc&) {
    return;  // the next session sweeps
  }
  Sweep(tag);
  sweeps->End(tag);
}

}  // namespace platform
