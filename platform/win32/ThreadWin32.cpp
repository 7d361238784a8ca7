#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Thread.h"

#include <new>

#include "platform/win32/Win32Util.h"

namespace platform {

namespace {

struct ThreadStart {
  ThreadEntry entry;
  void* argument;
  HMODULE module;
};

// The thread's own reference on the module that holds this code is given
// back by FreeLibraryAndExitThread, which never returns into code that the
// release may have unloaded.
DWORD WINAPI ThreadTrampoline(LPVOID parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  const ThreadEntry entry = start->entry;
  void* const argument = start->argument;
  const HMODULE module = start->module;
  delete start;
  entry(argument);
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

std::uint32_t StartDetachedThread(ThreadEntry entry, void* argument) {
  if (entry == nullptr) return ERROR_INVALID_PARAMETER;
  auto* start = new (std::nothrow) ThreadStart{entry, argument, nullptr};
  if (start == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&ThreadTrampoline), &start->module)) {
    const std::uint32_t code = GetLastError();
    delete start;
    return code;
  }
  const HMODULE module = start->module;
  HANDLE thread = CreateThread(nullptr, 0, &ThreadTrampoline, start, 0, nullptr);
  if (thread == nullptr) {
    const std::uint32_t code = GetLastError();
    delete start;
    FreeLibrary(module);
    return code;
  }
  CloseHandle(thread);
  return 0;
}

void SleepMs(std::uint32_t milliseconds) { Sleep(milliseconds); }

std::uint64_t MonotonicMs() { return GetTickCount64(); }

std::uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

// The performance counter is system-wide and its frequency fixed at boot, so
// readings of two processes compare.
std::uint64_t MonotonicUs() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
  // Split so that ticks * 1000000 cannot overflow.
  return ticks / frequency * 1000000u + ticks % frequency * 1000000u / frequency;
}

}  // namespace platform
