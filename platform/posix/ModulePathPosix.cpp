#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/ModulePath.h"

#include <unistd.h>

#include <vector>

#include "platform/Text.h"

namespace platform {

const char16_t kPathSeparator = u'/';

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

}  // namespace platform
