#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/PosixUtil.h"

namespace platform {

struct DynamicLibrary::Impl {
  void* handle;
  ~Impl() { dlclose(handle); }
};

void DynamicLibrary::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

DynamicLibrary DynamicLibrary::Load(const char16_t* path, std::uint32_t* error) {
  DynamicLibrary library;
  const std::string file = posix::Utf8(path);
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlopen reports text, not a code: a file that is not there gives its
    // errno, anything else (not a library, unresolved symbols) ENOEXEC.
    if (access(file.c_str(), F_OK) != 0) {
      posix::StoreErrno(error);
    } else {
      posix::SetError(error, ENOEXEC);
    }
    return library;
  }
  library.impl_.reset(new Impl{handle});
  return library;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (impl_ == nullptr || name == nullptr) return nullptr;
  return dlsym(impl_->handle, name);
}


}  // namespace platform
