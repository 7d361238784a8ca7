// The library's entry point: records the directory of the DLL's own file.
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include <windows.h>

#include "util/ModuleDirectory.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[260] = {};
  // A longer path comes back cut to the buffer; the directory is taken from
  // what came back.
  GetModuleFileNameW(module, path, 260);
  path[259] = L'\0';
  util::CaptureModuleDirectory(reinterpret_cast<const char16_t*>(path));
  return TRUE;
}
