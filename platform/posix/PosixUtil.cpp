#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/posix/PosixUtil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Errors.h"
#include "platform/Text.h"

namespace platform {
namespace posix {

std::uint32_t StoreErrno(std::uint32_t* error) noexcept {
  const std::uint32_t code = errno != 0 ? static_cast<std::uint32_t>(errno) : kErrorInvalidArgument;
  SetError(error, code);
  return code;
}

void CloseFd(int& fd) noexcept {
  if (fd == -1) return;
  close(fd);
  fd = -1;
}

std::string Utf8(const char16_t* text) {
  return text != nullptr ? Utf16ToUtf8(std::u16string(text)) : std::string();
}

std::string HexDigest(const std::string& text) {
  // Two FNV-1a runs with different offsets: not a secure hash, and it need
  // not be one. Names live in private or per-user places; the digest only
  // has to keep distinct long names apart.
  std::uint64_t a = 0xcbf29ce484222325ull;
  std::uint64_t b = 0x84222325cbf29ce4ull;
  for (unsigned char c : text) {
    a = (a ^ c) * 0x100000001b3ull;
    b = (b ^ static_cast<unsigned char>(c + 0x5b)) * 0x100000001b3ull;
  }
  char out[33];
  std::snprintf(out, sizeof(out), "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return out;
}

int CreateObjectFile(const char* prefix, const char16_t* name, std::uint64_t size,
                     std::uint32_t* error) {
  if (size > static_cast<std::uint64_t>(INT64_MAX)) {
    SetError(error, EINVAL);
    return -1;
  }
  int dir = OpenRuntimeDirectory(error);
  if (dir == -1) return -1;
  const std::string file = ObjectFileName(prefix, name);
  // O_EXCL and O_NOFOLLOW: a new file of ours, never whatever holds the name.
  int fd = openat(dir, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd == -1) {
    StoreErrno(error);
    CloseFd(dir);
    return -1;
  }
  // fchmod: a umask such as 0277 must not leave the peer unable to open it.
  if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    StoreErrno(error);
    CloseFd(fd);
    unlinkat(dir, file.c_str(), 0);
    CloseFd(dir);
    return -1;
  }
  CloseFd(dir);
  return fd;
}

int OpenObjectFile(const char* prefix, const char16_t* name, std::uint32_t* error) {
  int dir = OpenRuntimeDirectory(error);
  if (dir == -1) return -1;
  // O_NONBLOCK: a FIFO planted under the name cannot hold us in open.
  int fd = openat(dir, ObjectFileName(prefix, name).c_str(),
                  O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd == -1) StoreErrno(error);
  CloseFd(dir);
  if (fd == -1) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    SetError(error, EACCES);
    CloseFd(fd);
    return -1;
  }
  return fd;
}

void RemoveObjectFile(const char* prefix, const char16_t* name) noexcept {
  int dir = OpenRuntimeDirectory(nullptr);
  if (dir == -1) return;
  unlinkat(dir, ObjectFileName(prefix, name).c_str(), 0);
  CloseFd(dir);
}

bool ProcessExists(std::int32_t pid) noexcept {
  return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

std::uint64_t MonotonicNowMs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace posix
}  // namespace platform
