/*
 * Asks dladdr which loaded image holds an address, then resolves the loader's name for it to an
 * absolute UTF-16 path.
 */
#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/Text.h"
#include "platform/posix/PosixUtil.h"

namespace platform {

const char16_t kPathSeparator = u'/';

namespace posix {

std::string LoadedFileName(const void* address) {
  Dl_info info{};
  // dladdr signals failure with 0, not -1.
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace posix

std::u16string ModuleFileContaining(const void* address) {
  const std::string file = posix::LoadedFileName(address);
  if (file.empty()) return {};
  char resolved[PATH_MAX];
  // If realpath fails, say because the file was deleted after loading, the loader's name is
  // returned unchanged and may be relative.
  return Utf8ToUtf16(realpath(file.c_str(), resolved) != nullptr ? std::string(resolved) : file);
}

}  // namespace platform
