#include "util/ModuleDirectory.h"

#include "util/Strings.h"

namespace util {

namespace {
std::u16string& Storage() {
  // Built on first use, so capturing from a load-time constructor does not
  // depend on the order of static initialisation.
  static std::u16string directory;
  return directory;
}
}  // namespace

void CaptureModuleDirectory(const char16_t* modulePath) {
  if (modulePath != nullptr) Storage() = DirectoryOfPath(modulePath);
}

const std::u16string& ModuleDirectory() { return Storage(); }

}  // namespace util
