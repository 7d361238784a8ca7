/*
 * Helpers for tests that run a fake player: they build its JSON script, read its log, and look at
 * the processes and named objects around it. A test typically gets a fresh path from NewLogPath,
 * puts it into the text made by Script, then polls the log with WaitForLine or filters its lines
 * with WithPrefix. The waits are built on repeated looks at the current state, so a log that does
 * not exist yet counts as empty. Process checks differ by platform: /proc on Linux, a process
 * query and then a named event on Windows.
 */
#include "tests/support/Harness.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ipc/Wire.h"
#include "platform/Event.h"
#include "platform/ModulePath.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "util/Strings.h"

namespace support {

namespace fs = std::filesystem;

namespace {

// Based on the executable's place, not the working directory, so files are found wherever the test
// is started from.
std::u16string TestDirectory() { return util::DirectoryOfPath(platform::ExecutablePath()); }

}  // namespace

// Returns a JSON string literal, its surrounding quotes included and special characters escaped.
// The printed text is cJSON's allocation, so it is copied before it is freed.
std::string Quote(const std::string& text) {
  cJSON* s = cJSON_CreateString(text.c_str());
  char* printed = cJSON_PrintUnformatted(s);
  std::string out = printed;
  cJSON_free(printed);
  cJSON_Delete(s);
  return out;
}

// Each op must already be valid JSON, since it is inserted unchanged; only the log path is quoted
// here. Two ops A and B without a log give {"script":[A,B]}.
std::string Script(const std::vector<std::string>& ops, const std::string& logPath) {
  std::string out = "{";
  if (!logPath.empty()) out += "\"log\":" + Quote(logPath) + ",";
  out += "\"script\":[";
  for (std::size_t i = 0; i < ops.size(); ++i) out += (i ? "," : "") + ops[i];
  return out + "]}";
}

std::string NewLogPath() {
  static std::atomic<int> counter{0};
  const std::string name = "fake-player-" + std::to_string(platform::CurrentProcessId()) + "-" +
                           std::to_string(++counter) + ".log";
  const std::string path = platform::Utf16ToUtf8(util::JoinPath(TestDirectory(), platform::Utf8ToUtf16(name)));
  // The process id and counter keep names apart among running tests, but ids are reused, so a file
  // left by an earlier run is removed before lines can be appended to it.
  std::remove(path.c_str());
  return path;
}

// A file that cannot be opened gives an empty list, not an error. Carriage returns are cut so that
// lines compare alike on both platforms.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

// The whole file is read again at each look, and the match is on the complete line, not a part of
// it.
bool WaitForLine(const std::string& path, const std::string& line, std::uint32_t timeoutMs) {
  return WaitUntil([&] {
    for (const auto& l : ReadLines(path))
      if (l == line) return true;
    return false;
  }, timeoutMs, 10);
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> out;
  // Matches keep their order and lose the prefix: "frame 3" with the prefix "frame " gives "3".
  for (const auto& e : events)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
  return out;
}

std::uint32_t OwnProcessId() { return platform::CurrentProcessId(); }

std::string IpcNameTag(std::uint32_t pid) {
  char digits[16];
  // The id is padded to eight upper-case hexadecimal digits, so 4660 becomes "00001234"; with the
  // terminator that takes 9 of the 16 bytes.
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(pid));
  return platform::Utf16ToUtf8(kIpcNamePrefix) + digits;
}

std::vector<std::string> NamedObjectsWith(const std::string& part) {
  std::vector<std::string> names;
  const std::string dir = platform::NamedObjectDirectory();
  if (dir.empty()) return names;
  std::error_code ec;
  // The error-code forms keep a failing directory read from throwing; the loop then ends and the
  // names found so far are returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  return names;
}

bool NamedObjectExists(platform::NamedObjectKind kind, const std::string& name) {
  const std::string file = platform::NamedObjectFile(kind, platform::Utf8ToUtf16(name).c_str());
  std::error_code ec;
  return !file.empty() && fs::exists(file, ec);
}

bool ProcessRunning(std::uint32_t pid) {
  if (!IsWindows()) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // "pid (comm) S ...": the state follows the last ')'; a zombie has ended.
    const std::size_t close = stat.rfind(')');
    // The search runs from the end because a command name may itself contain ')'. The state letter
    // is two places on, after a space, and a line too short to hold it counts as not running.
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
  }
  if (platform::ProcessRunning(pid)) return true;
  // The fake player's "pid" op holds this event set for as long as it runs;
  // opened after its end, the name is new and unsignalled.
  std::uint32_t error = 0;
  const std::u16string name = u"OzqFakePlayerAlive" + platform::Utf8ToUtf16(std::to_string(pid));
  platform::NamedEvent alive = platform::NamedEvent::CreateOrOpen(name.c_str(), true, false, &error);
  // A wait of 0 reads the event's state without blocking; an event that could not be created or
  // opened counts as an ended process.
  return alive && alive.Wait(0);
}

bool WaitProcessGone(std::uint32_t pid, std::uint32_t timeoutMs) {
  return WaitUntil([pid] { return !ProcessRunning(pid); }, timeoutMs, 20);
}

std::u16string TestFile(const std::string& name) {
  return util::JoinPath(TestDirectory(), platform::Utf8ToUtf16(name));
}

void Sleep(std::uint32_t ms) { platform::SleepMs(ms); }

}  // namespace support
