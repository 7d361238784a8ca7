#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/NamedObjects.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  int fd = posix::OpenRuntimeDirectory(nullptr);
  if (fd == -1) return;
  DIR* dir = fdopendir(fd);  // owns fd from here
  if (dir == nullptr) {
    posix::CloseFd(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = PidAfterMarker(entry->d_name, tag);
    if (pid <= 0 || posix::ProcessExists(pid)) continue;
    // Only what a session of ours can have left: our files and sockets.
    struct stat st{};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if ((!S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode)) || st.st_uid != geteuid()) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace platform
