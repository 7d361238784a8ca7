/*
 * Gives the benchmarks a clock, flushed output lines, number formatting, shell commands and paths
 * beside the executable, as thin wrappers over the platform layer and the C library that keep no
 * state between calls.
 */
#include "bench/BenchTools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "util/Strings.h"

namespace bench {

std::uint64_t NowUs() { return platform::MonotonicUs(); }

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Fixed(double value, int decimals) {
  // The buffer bounds the result: snprintf cuts text longer than 63 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::u16string BesideUs(const char* relative) {
  std::u16string path = platform::Utf8ToUtf16(std::string(relative));
  std::replace(path.begin(), path.end(), u'/', platform::kPathSeparator);
  return util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()), path);
}

}  // namespace bench
