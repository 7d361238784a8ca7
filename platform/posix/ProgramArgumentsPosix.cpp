/*
 * Copies the arguments after argv[0] into strings; an argc of 0 gives an empty list.
 */
#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/ProgramArguments.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace platform
