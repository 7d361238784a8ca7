#include "playerapp/PlayerArguments.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::u16string> SplitAtSpaces(const std::u16string& line) {
  std::vector<std::u16string> tokens;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = line.find(u' ', start);
    tokens.push_back(line.substr(start, space - start));
    if (space == std::u16string::npos) break;
    start = space + 1;
  }
  return tokens;
}

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Narrow(const std::u16string& ascii) {
  std::string out;
  out.reserve(ascii.size());
  for (char16_t c : ascii) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

bool Base64Decode(const std::string& text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // data after padding
      v[k] = Sextet(c);
      if (v[k] < 0) return false;
    }
    const std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((triple >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((triple >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(triple & 0xFF);
  }
  return true;
}

bool ParsePlayerArguments(const std::u16string& commandLine, PlayerArguments& out) {
  const std::vector<std::u16string> tokens = SplitAtSpaces(commandLine);
  bool sawIpc = false;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::u16string& key = tokens[i];
    const std::u16string& value = tokens[i + 1];
    if (key == u"/ipc") {
      out.ipcName = value;
      sawIpc = !value.empty();
    } else if (key == u"/pid") {
      out.hostPid = static_cast<std::uint32_t>(std::strtoul(Narrow(value).c_str(), nullptr, 10));
    } else if (key == u"/videoinfo") {
      if (!Base64Decode(Narrow(value), out.videoInfo)) return false;
    } else if (key == u"/initstatus") {
      if (!Base64Decode(Narrow(value), out.initStatus)) return false;
    } else {
      continue;
    }
    ++i;
  }
  return sawIpc;
}
