/*
 * Single-quotes an argument for a POSIX shell: it's becomes 'it'\''s'.
 */
#include "ZqPlayOptions.h"

std::string ShellQuoted(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
