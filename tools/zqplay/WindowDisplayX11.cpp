// X11 and Wayland: a display is named in the environment, and without one
// SDL would find none, or one where no one sees the window.
#include <cstdlib>

#include "WindowDisplay.h"

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

bool HasWindowDisplay(std::string* why) {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
  *why = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return false;
}
