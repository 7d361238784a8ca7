// Windows: every session has a desktop, and no variable names it; where
// none can take a window (Wine without X), creating the window fails.
#include "WindowDisplay.h"

bool HasWindowDisplay(std::string*) { return true; }
