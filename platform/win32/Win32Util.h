// Small helpers shared by the Win32 backend files.
#pragma once

#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include <windows.h>

#include <cstdint>
#include <string>

namespace platform {
namespace win32 {

// The seam's UTF-16 text is char16_t; wchar_t is the same 16-bit unit here.
inline const wchar_t* Wide(const char16_t* text) noexcept {
  return reinterpret_cast<const wchar_t*>(text);
}

// Stores code in *error when the caller asked for it.
inline void SetError(std::uint32_t* error, std::uint32_t code) noexcept {
  if (error != nullptr) *error = code;
}

// GetLastError() into *error, as the failure code of the call just made.
std::uint32_t StoreLastError(std::uint32_t* error) noexcept;

// Full path of a loaded module's file (null: the executable); empty when the
// system cannot tell. Safe in DllMain.
std::u16string ModuleFileName(HMODULE module);

}  // namespace win32
}  // namespace platform
