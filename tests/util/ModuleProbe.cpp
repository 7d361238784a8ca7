// Reports the module directory that the entry point captured for this
// library.
#include "OstraZQPlayer.h"
#include "platform/ModulePath.h"

extern "C" OSTRAZQPLAYER_API const char16_t* OzqProbeModuleDirectory() {
  static const std::u16string directory = platform::ModuleDirectory();
  return directory.c_str();
}
