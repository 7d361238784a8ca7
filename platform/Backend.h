// The contract between the portable part of the seam and its backends. Not
// for use outside platform/.
#pragma once

#include <string>

namespace platform {
namespace backend {

// Writes one debug text to the system's debug output.
void SystemDebugOutput(const char16_t* text);

// Called by the load-time entry point alone, with the path of the library's
// own file (empty when the system could not report it): keeps its directory
// for ModuleDirectory().
void RecordModuleFile(const std::u16string& path);

}  // namespace backend
}  // namespace platform
