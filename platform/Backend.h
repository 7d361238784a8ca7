// What each backend provides to the portable part of the seam. Not for use
// outside platform/.
#pragma once

namespace platform {
namespace backend {

// Writes one debug text to the system's debug output.
void SystemDebugOutput(const char16_t* text);

}  // namespace backend
}  // namespace platform
