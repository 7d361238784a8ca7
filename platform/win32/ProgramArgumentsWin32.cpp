/*
 * Takes the arguments from the process's UTF-16 command line as UTF-8, without the program name,
 * and falls back to argv if the split fails.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/ProgramArguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/Text.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // The check on argc keeps the range empty, not reversed, when argc is 0.
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
  LocalFree(wide);
  return arguments;
}

}  // namespace platform
