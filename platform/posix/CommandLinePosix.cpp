/*
 * Joins the arguments after argv[0] with single spaces, adding no quotes, and converts the line
 * from UTF-8 to UTF-16.
 */
#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include <cstring>

#include "platform/CommandLine.h"
#include "platform/Text.h"

namespace platform {

std::u16string ProcessCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return Utf8ToUtf16(line);
}

}  // namespace platform
