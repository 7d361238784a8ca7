/*
 * Splits a command line into tokens, keeping the empty ones.
 */
#include "platform/CommandLine.h"

namespace platform {

std::vector<std::u16string> SplitAtSpaces(const std::u16string& line) {
  std::vector<std::u16string> tokens;
  if (line.empty()) return tokens;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t space = line.find(u' ', begin);
    // For the last token space is npos, and substr clips the count.
    tokens.push_back(line.substr(begin, space - begin));
    if (space == std::u16string::npos) return tokens;
    begin = space + 1;
  }
}

}  // namespace platform
