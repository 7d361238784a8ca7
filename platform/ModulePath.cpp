#include "platform/ModulePath.h"

#include "platform/Backend.h"

namespace platform {

namespace {
std::u16string& Storage() {
  // Built on first use, so recording from a load-time constructor does not
  // depend on the order of static initialisation; never destroyed, so a
  // worker still starting a player while the host exits reads no freed
  // string.
  static auto* directory = new std::u16string;
  return *directory;
}
}  // namespace

const std::u16string& ModuleDirectory() { return Storage(); }

namespace backend {

void RecordModuleFile(const std::u16string& path) {
  const auto cut = path.find_last_of(u"\\/");
  Storage() = cut == std::u16string::npos ? path : path.substr(0, cut);
}

}  // namespace backend
}  // namespace platform
