#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/ThreadExit.h"

#include <new>

#include "platform/win32/Win32Util.h"

namespace platform {

struct ThreadExit::Impl {
  HANDLE handle;
  ~Impl() { CloseHandle(handle); }
};

void ThreadExit::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

ThreadExit ThreadExit::OfCurrentThread() noexcept {
  // GetCurrentThread() is a pseudo-handle that means "the caller" wherever
  // it is used; a real handle of this thread is made from it.
  ThreadExit exit;
  HANDLE handle = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle,
                       SYNCHRONIZE, FALSE, 0)) {
    return exit;
  }
  exit.impl_.reset(new (std::nothrow) Impl{handle});
  if (exit.impl_ == nullptr) CloseHandle(handle);
  return exit;
}

bool ThreadExit::Wait(std::uint32_t timeoutMs) const noexcept {
  if (impl_ == nullptr) return true;
  return WaitForSingleObject(impl_->handle, timeoutMs) == WAIT_OBJECT_0;
}


}  // namespace platform
