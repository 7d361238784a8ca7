// Paths of the running code.
#pragma once

#include <string>

namespace platform {

// Full path of the executable of the current process.
std::u16string ExecutablePath();

// Path separator used when joining a directory and a file name.
extern const char16_t kPathSeparator;

}  // namespace platform
