// The help's examples as a POSIX shell reads them back: sh prints each
// quoted argument as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ZqPlayOptions.h"

namespace {

std::string ThroughShell(const std::string& quoted) {
  const std::string command = "printf '%s' " + quoted;
  std::FILE* shell = popen(command.c_str(), "r");
  if (shell == nullptr) return "<no shell>";
  std::string out;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, shell)) > 0) out.append(buffer, got);
  pclose(shell);
  return out;
}

TEST(ShellQuoted, ShGivesBackTheArgument) {
  for (const char* argument : {R"({"path":"clip.mp4"})", R"(4:Seek={"value": 1.00})", "it's $HOME `x` \\n",
                               "", "a  b"}) {
    EXPECT_EQ(ThroughShell(ShellQuoted(argument)), argument) << ShellQuoted(argument);
  }
}

}  // namespace
