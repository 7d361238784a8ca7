// The command line of the current process, as a player process reads it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Windows: the raw GetCommandLineW() (argv is not used); a process that the
// library starts sees no executable path in front, its first token is the
// first argument. POSIX: argv[1..] joined with single spaces, which gives
// back the line the library split.
std::u16string ProcessCommandLine(int argc, char** argv);

// The tokens of a command line that the library built, split at every
// single space: "a  b" gives "a", "", "b", since the line has fixed
// positions and an empty value must keep its place. An empty line has none.
std::vector<std::u16string> SplitAtSpaces(const std::u16string& line);

}  // namespace platform
