#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/posix/PosixUtil.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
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

std::string SharedMemoryName(const char* prefix, const char16_t* name) {
  std::string plain = Utf8(name);
  const std::string original = plain;
  for (char& c : plain) {
    if (c == '/' || c == '\\') c = '_';
  }
  std::string result = std::string(prefix) + plain;
  // The name without its leading "/" is a file name in the shm filesystem.
  if (result.size() - 1 > NAME_MAX) result = std::string(prefix) + HexDigest(original);
  return result;
}

// Placeholder until the private runtime directory lands: shared-memory names.
int CreateObjectFile(const char* prefix, const char16_t* name, std::uint64_t size,
                     std::uint32_t* error) {
  const std::string shmName = SharedMemoryName(prefix, name);
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd == -1) {
    StoreErrno(error);
    return -1;
  }
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    StoreErrno(error);
    CloseFd(fd);
    shm_unlink(shmName.c_str());
    return -1;
  }
  return fd;
}

int OpenObjectFile(const char* prefix, const char16_t* name, std::uint32_t* error) {
  int fd = shm_open(SharedMemoryName(prefix, name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd == -1) StoreErrno(error);
  return fd;
}

void RemoveObjectFile(const char* prefix, const char16_t* name) noexcept {
  shm_unlink(SharedMemoryName(prefix, name).c_str());
}

std::uint64_t MonotonicNowMs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace posix
}  // namespace platform
