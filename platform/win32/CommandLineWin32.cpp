/*
 * Hands out the process's whole unparsed command line as UTF-16, asked from the system, so argc
 * and argv are ignored.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include <windows.h>

#include "platform/CommandLine.h"

namespace platform {

std::u16string ProcessCommandLine(int, char**) {
  const wchar_t* line = GetCommandLineW();
  return line != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(line)) : std::u16string();
}

}  // namespace platform
