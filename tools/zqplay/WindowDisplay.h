// Whether the system names a display to open zqplay's window on, asked
// before SDL is: one backend file per platform, picked by CMake.
#pragma once

#include <string>

// False with *why ("no display to open a window on (...)") when there is
// none to open a window on.
bool HasWindowDisplay(std::string* why);
