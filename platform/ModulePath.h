// Where code lives on disk: the executable, the image that holds an address,
// and the directory of the library this code is linked into.
#pragma once

#include <string>

namespace platform {

// Full path of the executable of the current process; empty when the system
// cannot tell.
std::u16string ExecutablePath();

// Full path of the shared library (or executable) whose image contains
// `address`, e.g. the address of a function it exports; empty when the
// system cannot tell.
std::u16string ModuleFileContaining(const void* address);

// The directory of the shared library that this code is linked into, as its
// load-time entry point (ModuleEntry*.cpp of the backend, compiled into each
// shared library that needs it) recorded it before any other code of the
// library ran; later reads need no lock. Empty in code that is no such
// library, and when the system could not report the library's path.
std::u16string ModuleDirectory();

// Path separator used when joining a directory and a file name.
extern const char16_t kPathSeparator;

}  // namespace platform
