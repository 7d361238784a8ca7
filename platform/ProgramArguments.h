// The arguments a program was started with, for the tools' main().
#pragma once

#include <string>
#include <vector>

namespace platform {

// argv[1..] as UTF-8. Windows: taken from GetCommandLineW() and split as the
// C runtime splits it, since argv holds them in the ANSI code page, which
// loses every character it has not (a file name beyond it never opens).
// POSIX: argv[1..] as they are.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
