// The command line of the current process, as a player process reads it.
#pragma once

#include <string>

namespace platform {

// Windows: the raw GetCommandLineW() (argv is not used); a process that the
// library starts sees no executable path in front, its first token is the
// first argument. POSIX: argv[1..] joined with single spaces, which gives
// back the line the library split.
std::u16string ProcessCommandLine(int argc, char** argv);

}  // namespace platform
