// The directory of the library's own file, captured once when the library
// is loaded into a process.
#pragma once

#include <string>

namespace util {

// Called by the load-time entry point only, before any other code of the
// library runs; later reads need no lock. A null path leaves the directory
// empty.
void CaptureModuleDirectory(const char16_t* modulePath);

// Empty until the entry point has run (and in code that is not a library).
const std::u16string& ModuleDirectory();

}  // namespace util
