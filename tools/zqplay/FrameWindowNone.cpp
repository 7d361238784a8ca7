// The window of a build without a window system library: --window says so
// and zqplay plays on.
#include "FrameWindow.h"

std::unique_ptr<FrameWindow> OpenPlatformFrameWindow(bool /*fullScreen*/, std::string* error) {
  *error = "this zqplay was built without a window (SDL2 was not found)";
  return nullptr;
}
