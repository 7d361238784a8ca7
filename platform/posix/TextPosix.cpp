#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Text.h"

#include <cstring>

namespace platform {

// The "ANSI" code page of a POSIX system is taken to be UTF-8.
std::u16string AnsiToUtf16(const char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return {};
  const void* nul = std::memchr(bytes, '\0', static_cast<std::size_t>(length));
  const std::size_t size = nul != nullptr ? static_cast<const char*>(nul) - bytes
                                          : static_cast<std::size_t>(length);
  return Utf8ToUtf16(bytes, size);
}

}  // namespace platform
