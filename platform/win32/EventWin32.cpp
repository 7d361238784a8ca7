/*
 * Wraps a kernel event that processes share by name. CreateOrOpen and Open each put a handle into
 * an Impl, which closes it when destroyed. On failure they store the code and return an empty
 * object, on which Wait and Set just return false.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Event.h"

#include "platform/Errors.h"
#include "platform/win32/Win32Util.h"

namespace platform {

struct NamedEvent::Impl {
  HANDLE handle;
  ~Impl() { CloseHandle(handle); }
};

void NamedEvent::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

NamedEvent NamedEvent::CreateOrOpen(const char16_t* name, bool manualReset, bool initialState,
                                    std::uint32_t* error) {
  NamedEvent event;
  // An existing name is opened (ERROR_ALREADY_EXISTS); the system ignores
  // both flags then and the event keeps its state.
  HANDLE handle = CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE,
                               win32::Wide(name));
  if (handle == nullptr) {
    win32::StoreLastError(error);
    return event;
  }
  event.impl_.reset(new Impl{handle});
  return event;
}

NamedEvent NamedEvent::Open(const char16_t* name, std::uint32_t* error) {
  NamedEvent event;
  // Wait needs SYNCHRONIZE and Set needs EVENT_MODIFY_STATE; a handle lacking one of them would
  // open but fail in that call.
  HANDLE handle = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, win32::Wide(name));
  if (handle == nullptr) {
    win32::StoreLastError(error);
    return event;
  }
  event.impl_.reset(new Impl{handle});
  return event;
}

bool NamedEvent::Wait(std::uint32_t timeoutMs) {
  if (impl_ == nullptr) return false;
  // A time-out and a failed wait both come back as false.
  return WaitForSingleObject(impl_->handle, timeoutMs) == WAIT_OBJECT_0;
}

bool NamedEvent::Set() {
  if (impl_ == nullptr) return false;
  return SetEvent(impl_->handle) != FALSE;
}


// The kernel drops the name with the last handle, so nothing is left to remove.
void NamedEvent::RemoveName(const char16_t*) noexcept {}

}  // namespace platform
