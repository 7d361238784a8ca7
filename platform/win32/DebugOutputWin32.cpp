/*
 * Passes UTF-16 text to the system's debugger output; wchar_t has 16 bits here.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include <windows.h>

#include "platform/Backend.h"

namespace platform {

void backend::SystemDebugOutput(const char16_t* text) {
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(text));
}

}  // namespace platform
