// The help's examples as a Windows program reads them back: split as the C
// runtime splits a command line (CommandLineToArgvW), each quoted argument
// is what it was. cmd.exe passes them on as they are.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "ZqPlayOptions.h"
#include "platform/Text.h"

namespace {

std::string ThroughCommandLine(const std::string& quoted) {
  const std::u16string line = platform::Utf8ToUtf16("zqplay.exe " + quoted + " next");
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &count);
  if (arguments == nullptr) return "<not split>";
  std::string argument = count == 3 ? platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(arguments[1]))
                                    : "<" + std::to_string(count) + " arguments>";
  LocalFree(arguments);
  return argument;
}

TEST(ShellQuoted, TheCommandLineGivesBackTheArgument) {
  for (const char* argument : {R"({"path":"clip.mp4"})", R"(4:Seek={"value": 1.00})",
                               R"({"videourl":"C:\\clips\\a b.mp4"})", R"(C:\dir\)", R"(a\"b)", "", "a  b"}) {
    EXPECT_EQ(ThroughCommandLine(ShellQuoted(argument)), argument) << ShellQuoted(argument);
  }
}

}  // namespace
