// Load-time constructor: records the directory of the shared library's own
// file, found with dladdr on a function of the library.
#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Backend.h"
#include "platform/Text.h"
#include "platform/posix/PosixUtil.h"

namespace {

__attribute__((constructor)) void OzqRecordModuleFile() {
  platform::backend::RecordModuleFile(platform::Utf8ToUtf16(
      platform::posix::LoadedFileName(reinterpret_cast<const void*>(&OzqRecordModuleFile))));
}

}  // namespace
