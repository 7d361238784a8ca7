#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/ModulePath.h"

#include <vector>

#include "platform/win32/Win32Util.h"

namespace platform {

const char16_t kPathSeparator = u'\\';

namespace win32 {

std::u16string ModuleFileName(HMODULE module) {
  // A path cut to the buffer comes back as long as the buffer, so the
  // buffer grows until the count is shorter than it (paths end at 32767).
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) {
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
    }
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace win32

std::u16string ExecutablePath() { return win32::ModuleFileName(nullptr); }

std::u16string ModuleFileContaining(const void* address) {
  // UNCHANGED_REFCOUNT: only the name is wanted, no reference is taken.
  HMODULE module = nullptr;
  if (address == nullptr ||
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module) == 0) {
    return {};
  }
  return win32::ModuleFileName(module);
}

}  // namespace platform
