#include "platform/ModulePath.h"

#include <algorithm>
#include <cstddef>

#include "platform/Backend.h"

namespace platform {

namespace {

// Plain storage, written once at load: it needs no construction order, no
// destructor runs on it at exit (a worker still starting a player while the
// host exits reads a whole path), and nothing of it stays on the heap when
// the library is unloaded.
constexpr std::size_t kMaxDirectory = 32768;
char16_t gDirectory[kMaxDirectory];
std::size_t gDirectoryLength = 0;

}  // namespace

std::u16string ModuleDirectory() { return std::u16string(gDirectory, gDirectoryLength); }

namespace backend {

void RecordModuleFile(const std::u16string& path) {
  const auto cut = path.find_last_of(u"\\/");
  const std::size_t length = cut == std::u16string::npos ? path.size() : cut;
  // A longer path than any system gives is no directory we could use.
  gDirectoryLength = length < kMaxDirectory ? length : 0;
  std::copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(gDirectoryLength), gDirectory);
}

}  // namespace backend
}  // namespace platform
