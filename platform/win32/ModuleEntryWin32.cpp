// The library's entry point: records the directory of the DLL's own file.
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Backend.h"
#include "platform/win32/Win32Util.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    platform::backend::RecordModuleFile(platform::win32::ModuleFileName(module));
  }
  return TRUE;
}
