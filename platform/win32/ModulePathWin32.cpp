#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/ModulePath.h"

#include <vector>

#include "platform/win32/Win32Util.h"

namespace platform {

const char16_t kPathSeparator = u'\\';

std::u16string ExecutablePath() {
  // A path cut to the buffer comes back as long as the buffer, so the
  // buffer grows until the count is shorter than it (paths end at 32767).
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) {
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
    }
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
