#ifndef __linux__
#error "Linux port compiled for another system"
#endif

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <vector>

#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "platform/posix/Port.h"

namespace platform {

std::u16string ExecutablePath() {
  // readlink does not say whether it truncated; grow until the result fits
  // with room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return Utf8ToUtf16(buffer.data(), static_cast<std::size_t>(n));
    }
    if (buffer.size() >= (1u << 16)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

namespace port {

bool IsMemoryFileSystem(const char* path) {
  struct statfs fs{};
  if (statfs(path, &fs) != 0) return false;
  return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

}  // namespace port
}  // namespace platform
