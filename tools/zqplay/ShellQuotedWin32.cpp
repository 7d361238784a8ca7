// cmd.exe keeps the quotes and backslashes; the C runtime (and
// CommandLineToArgvW) then read \" as a quote and 2N backslashes before a
// quote as N.
#include "ZqPlayOptions.h"

std::string ShellQuoted(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}
