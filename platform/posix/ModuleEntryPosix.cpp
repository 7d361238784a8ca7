// Load-time constructor: records the directory of the shared library's own
// file, found with dladdr on a function of the library.
#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include <dlfcn.h>

#include <cstring>

#include "platform/Text.h"
#include "util/ModuleDirectory.h"

namespace {

__attribute__((constructor)) void OzqCaptureModuleDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OzqCaptureModuleDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return;  // the directory stays empty
  }
  const std::u16string path = platform::Utf8ToUtf16(info.dli_fname, std::strlen(info.dli_fname));
  util::CaptureModuleDirectory(path.c_str());
}

}  // namespace
