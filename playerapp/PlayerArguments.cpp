/*
 * Splits the command line into tokens and walks them in key/value pairs, checking and converting
 * each value as it goes. A key's place in a fixed table selects both its `seen` flag and its case
 * in the switch, so the table's order and the case numbers must change together. The first bad
 * pair ends the parse with false and leaves `out` holding whatever was filled before it, so the
 * fields count only after true.
 */
#include "playerapp/PlayerArguments.h"

#include <vector>

#include "platform/CommandLine.h"
#include "util/Base64.h"

namespace {

// '?' lies outside the base64 alphabet, so a non-ASCII character cannot turn into a valid digit by
// being cut to eight bits.
std::string Narrow(const std::u16string& ascii) {
  std::string out;
  out.reserve(ascii.size());
  for (char16_t c : ascii) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

bool ParsePlayerArguments(const std::u16string& commandLine, PlayerArguments& out) {
  out = PlayerArguments();
  const std::vector<std::u16string> tokens = platform::SplitAtSpaces(commandLine);
  bool seen[4] = {false, false, false, false};
  static const char16_t* const kKeys[4] = {u"/ipc", u"/pid", u"/videoinfo", u"/initstatus"};
  const auto keyIndex = [](const std::u16string& token) {
    for (int k = 0; k < 4; ++k)
      if (token == kKeys[k]) return k;
    return -1;
  };
  std::size_t i = 0;
  // A first token that starts with '/' but is no key stays in place, and the loop rejects it as an
  // unknown key.
  if (!tokens.empty() && keyIndex(tokens[0]) < 0 && !tokens[0].empty() && tokens[0][0] != u'/') i = 1;
  for (; i < tokens.size(); i += 2) {
    const int key = keyIndex(tokens[i]);
    if (key < 0 || seen[key] || i + 1 >= tokens.size()) return false;
    seen[key] = true;
    const std::u16string& value = tokens[i + 1];
    switch (key) {
      case 0:
        out.ipcName = value;
        break;
      case 1: {
        // Ten digits are enough for 4294967295, and even 9999999999 fits 64 bits, so the sum
        // cannot wrap before the range check below.
        if (value.empty() || value.size() > 10) return false;
        std::uint64_t pid = 0;
        for (char16_t c : value) {
          if (c < u'0' || c > u'9') return false;
          pid = pid * 10 + static_cast<std::uint64_t>(c - u'0');
        }
        if (pid > 0xFFFFFFFFu) return false;
        out.hostPid = static_cast<std::uint32_t>(pid);
        break;
      }
      case 2:
        if (!util::Base64Decode(Narrow(value), out.videoInfo)) return false;
        break;
      default:
        if (!util::Base64Decode(Narrow(value), out.initStatus)) return false;
        break;
    }
  }
  return seen[0] && seen[1] && seen[2] && seen[3] && !out.ipcName.empty();
}

std::string PlayerArgumentsUsage() {
  return "usage: ZQVideoPlayer /ipc NAME /pid HOSTPID /videoinfo BASE64 /initstatus BASE64\n"
         "This is the player process of OstraZQPlayer: the library starts it once per open with\n"
         "these arguments (NAME: the session's IPC name, HOSTPID: the host's process id, BASE64:\n"
         "the open document and the initial status as base64 JSON). It is not meant to be run\n"
         "by hand.\n";
}
