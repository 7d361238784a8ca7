#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/ThreadExit.h"

#include "platform/win32/Win32Util.h"

namespace platform {

ThreadExit::~ThreadExit() { Close(); }

ThreadExit::ThreadExit(ThreadExit&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

ThreadExit& ThreadExit::operator=(ThreadExit&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

ThreadExit ThreadExit::OfCurrentThread() noexcept {
  // GetCurrentThread() is a pseudo-handle that means "the caller" wherever
  // it is used; a real handle of this thread is made from it.
  ThreadExit exit;
  HANDLE handle = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, SYNCHRONIZE,
                      FALSE, 0))
    exit.handle_ = handle;
  return exit;
}

bool ThreadExit::Wait(std::uint32_t timeoutMs) const noexcept {
  if (handle_ == nullptr) return true;
  return WaitForSingleObject(static_cast<HANDLE>(handle_), timeoutMs) == WAIT_OBJECT_0;
}

void ThreadExit::Close() noexcept {
  if (handle_ == nullptr) return;
  win32::CloseIfValid(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace platform
