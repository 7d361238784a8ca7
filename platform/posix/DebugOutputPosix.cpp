/*
 * Writes a debug message to stderr as UTF-8, a trailing CRLF or LF reduced to one LF.
 */
#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Backend.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Text.h"

namespace platform {

void backend::SystemDebugOutput(const char16_t* text) {
  std::string line = Utf16ToUtf8(std::u16string(text));
  // LF is stripped before CR, so "a\r\n" shrinks to "a"; the reverse order would leave the CR.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  line += '\n';
  // One write per line, so lines from several threads do not interleave.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Other errors drop the unwritten rest silently.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace platform
