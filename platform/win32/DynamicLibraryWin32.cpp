/*
 * Loads a DLL and looks up its exports. The Impl holds one reference to the module and gives it
 * back when destroyed, so a pointer from Symbol must not be used after its library object is gone.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/DynamicLibrary.h"

#include "platform/Errors.h"
#include "platform/win32/Win32Util.h"

namespace platform {

struct DynamicLibrary::Impl {
  HMODULE module;
  ~Impl() { FreeLibrary(module); }
};

void DynamicLibrary::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

DynamicLibrary DynamicLibrary::Load(const char16_t* path, std::uint32_t* error) {
  DynamicLibrary library;
  if (path == nullptr) {
    win32::SetError(error, kErrorInvalidArgument);
    return library;
  }
  HMODULE module = LoadLibraryW(win32::Wide(path));
  if (module == nullptr) {
    win32::StoreLastError(error);
    return library;
  }
  library.impl_.reset(new Impl{module});
  return library;
}

void* DynamicLibrary::Symbol(const char* name) const {
  // An empty object, as a failed Load returns, gives null just like a missing export.
  if (impl_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(impl_->module, name));
}


}  // namespace platform
