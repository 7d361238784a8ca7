// Helpers the end-to-end and budget benchmarks share: the clock, lines of
// output, shell commands and files beside the program. Portable: both
// backends of BenchSystem.h build with it.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// The monotonic clock both processes share, in microseconds.
std::uint64_t NowUs();

// Prints `line` and a newline, flushed at once, so that a long run shows
// where it is.
void Say(const std::string& line);

// `value` with `decimals` digits after the point.
std::string Fixed(double value, int decimals);

// True when the shell ran `command` and it exited with 0.
bool Run(const std::string& command);

// A file beside this program's executable; `relative` is written with "/",
// which becomes the system's separator.
std::u16string BesideUs(const char* relative);

}  // namespace bench
