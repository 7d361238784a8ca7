/*
 * Checks the text, path and Base64 helpers against fixed inputs and results, and the module
 * directory lookup against a library loaded at run time. Most tests walk a table and print the
 * failing input. Output strings often start as "stale", so a helper that appends or leaves old
 * content fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "util/Base64.h"
#include "util/Strings.h"

namespace {

std::string Narrow(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

std::string Base64(const std::string& in) {
  // Room for the padded result plus eight '#' marks, a character outside the Base64 alphabet. One
  // input byte gives 4 + 8 = 12, and out[4] must still be '#' afterwards, so even a terminating
  // zero would be noticed.
  std::string out((in.size() + 2) / 3 * 4 + 8, '#');
  const auto n = util::Base64Encode(reinterpret_cast<const unsigned char*>(in.data()),
                                    static_cast<std::uint32_t>(in.size()), &out[0]);
  EXPECT_EQ(out[n], '#') << "wrote past the count it returned";
  out.resize(n);
  return out;
}

TEST(Base64, EncodesAndDecodesTable) {
  struct Case { std::string in, out; };
  // The last two inputs produce '+' and '/'. Their explicit lengths keep a zero byte from ending
  // the string early.
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"{}", "e30="},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64(c.in), c.out) << "input size " << c.in.size();
    std::string back = "stale";
    EXPECT_TRUE(util::Base64Decode(c.out, back)) << c.out;
    EXPECT_EQ(back, c.in) << c.out;
  }
}

// "Zg==Zg==" has a valid length and each half would decode alone, so it must fail for the padding
// in the middle. What a refused text leaves in out is not checked.
TEST(Base64, DecodeRefusesWhatIsNotBase64) {
  // Bad lengths, padding out of place, characters of other alphabets.
  for (const char* text : {"Zg=", "Zm9", "Z===", "=Zg=", "Zg=a", "Zg==Zg==", "Zm9\n", "Zm 9",
                           "Zm-v", "Zm_v", "Zm\xc3\xa9"}) {
    std::string out;
    EXPECT_FALSE(util::Base64Decode(text, out)) << text;
  }
}

TEST(SplitAtSpaces, EverySpaceEndsAToken) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> tokens;
  };
  // A line with n spaces gives n + 1 tokens, empty ones included. The empty line is the exception:
  // it gives none, not one empty token.
  const std::vector<Case> cases = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"/ipc n /pid 7", {u"/ipc", u"n", u"/pid", u"7"}},
      {u"a  b", {u"a", u"", u"b"}},
      {u" a ", {u"", u"a", u""}},
      {u" ", {u"", u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitAtSpaces(c.line), c.tokens) << Narrow(c.line);
}

TEST(Base64, NullDataWritesNothing) {
  // Five bytes would encode to 8 characters, twice what fits here, so null must be noticed before
  // anything is written.
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(util::Base64Encode(nullptr, 5, out), 0u);
  EXPECT_EQ(out[0], '#');
}

// Long enough to reveal line breaks at 64 or 76 columns. 61 bytes make 20 full groups, 80
// characters, and one byte over: index 60 is 'A' + 8 = 'I', which encodes to "SQ==".
TEST(Base64, SixtyOneBytesStayOnOneLine) {
  std::string in;
  for (int i = 0; i < 61; ++i) in += static_cast<char>('A' + i % 26);
  const std::string out = Base64(in);
  EXPECT_EQ(out.size(), 84u);
  EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(out.substr(80), "SQ==");
}

TEST(Base64, ArgumentIsWidenedBase64) {
  std::u16string out = u"stale";
  EXPECT_EQ(util::EncodeBase64Argument("{}", 2, out), 4);
  EXPECT_EQ(out, u"e30=");
  // The empty input must also clear the "e30=" left by the call before.
  EXPECT_EQ(util::EncodeBase64Argument("", 0, out), 0);
  EXPECT_TRUE(out.empty());
  // The bytes are encoded as they are, not converted first.
  EXPECT_EQ(util::EncodeBase64Argument("\xc3\xa9", 2, out), 4);
  EXPECT_EQ(out, u"w6k=");
}

TEST(Strings, DirectoryOfPathTable) {
  struct Case { std::u16string path, dir; };
  // Both separators count on every platform. A path without one comes back whole, while a
  // separator at the very start leaves an empty directory.
  const std::vector<Case> cases = {
      {u"C:\\a\\b\\lib.dll", u"C:\\a\\b"},
      {u"C:\\a\\b/lib.dll", u"C:\\a\\b"},   // last separator "/" after "\"
      {u"/opt/x\\lib.dll", u"/opt/x"},      // last separator "\" after "/"
      {u"lib.dll", u"lib.dll"},
      {u"", u""},
      {u"\\lib.dll", u""},
      {u"dir/", u"dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(Narrow(util::DirectoryOfPath(c.path)), Narrow(c.dir)) << Narrow(c.path);
}

TEST(Strings, ConcatAndJoin) {
  EXPECT_EQ(util::Concat(u"name", u"_runevent"), u"name_runevent");
  EXPECT_EQ(util::Concat(u"a", std::u16string(u"")), u"a");
  EXPECT_EQ(util::Concat(u"a", static_cast<const char16_t*>(nullptr)), u"a");
  const std::u16string joined = util::JoinPath(u"dir", u"x.exe");
  EXPECT_EQ(joined, std::u16string(u"dir") + platform::kPathSeparator + u"x.exe");
}

TEST(Strings, AnsiToWideStopsAtNulAndKeepsAscii) {
  EXPECT_EQ(util::AnsiToWide("abc", 3), u"abc");
  EXPECT_EQ(util::AnsiToWide("ab\0cd", 5), u"ab");
  EXPECT_EQ(util::AnsiToWide("abc", 2), u"ab");  // the length counts, not a terminator
  EXPECT_EQ(util::AnsiToWide("", 0), u"");
}

TEST(Text, Utf8RoundTripAndReplacement) {
  // One character for each UTF-8 length from one to four bytes; the last is a surrogate pair in
  // UTF-16.
  const std::u16string wide = u"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(wide)), wide);
  // The literal is split because "\xffb" would be read as a single escape. A cut-off sequence
  // gives one replacement character, but C0 80 gives two, as C0 cannot start a sequence.
  EXPECT_EQ(platform::Utf8ToUtf16(std::string("a\xff" "b")), u"a\ufffdb");
  EXPECT_EQ(platform::Utf8ToUtf16(std::string("\xe2\x82")), u"\ufffd");
  EXPECT_EQ(platform::Utf8ToUtf16(std::string("\xc0\x80")), u"\ufffd\ufffd");
}

TEST(ModuleDirectory, EmptyInAnExecutable) {
  EXPECT_TRUE(platform::ModuleDirectory().empty());
}

// Asks through a function the library exports, since a direct call from this executable gives the
// empty string, as the test above expects.
TEST(ModuleDirectory, LibraryFindsTheDirectoryItWasLoadedFrom) {
  const std::u16string dir = util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()), u"probe");
  const std::u16string path = util::JoinPath(dir, platform::Utf8ToUtf16(std::string(OZQ_PROBE_FILE_NAME)));
  std::uint32_t error = 0;
  platform::DynamicLibrary probe = platform::DynamicLibrary::Load(path.c_str(), &error);
  ASSERT_TRUE(probe) << Narrow(path) << " error " << error;
  using Query = const char16_t* (*)();
  auto query = reinterpret_cast<Query>(probe.Symbol("OzqProbeModuleDirectory"));
  ASSERT_NE(query, nullptr);
  // The returned text belongs to a static inside the library, so probe must stay loaded until it
  // has been read.
  EXPECT_EQ(Narrow(query()), Narrow(dir));
}

}  // namespace
