// Reports the module directory that the entry point captured for this
// library.
#include "OstraZQPlayer.h"
#include "util/ModuleDirectory.h"

extern "C" OSTRAZQPLAYER_API const char16_t* OzqProbeModuleDirectory() {
  return util::ModuleDirectory().c_str();
}
