#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/LibraryLocation.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/Text.h"

namespace platform {

std::u16string ModuleFileContaining(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  // dli_fname is the name the loader was given, which may be relative.
  char resolved[PATH_MAX];
  const char* path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  return Utf8ToUtf16(std::string(path));
}

}  // namespace platform
