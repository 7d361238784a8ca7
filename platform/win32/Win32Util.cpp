/*
 * Reads the calling thread's last error before another call can replace it, and returns it even
 * when error is null.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/win32/Win32Util.h"

namespace platform {
namespace win32 {

std::uint32_t StoreLastError(std::uint32_t* error) noexcept {
  const std::uint32_t code = GetLastError();
  SetError(error, code);
  return code;
}

}  // namespace win32
}  // namespace platform
