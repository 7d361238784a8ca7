/*
 * Lets tests drive the library from the host's side and observe it from outside. A Host passes a
 * new Recorder to the loaded factory; callbacks then append text events under the recorder's mutex
 * and wake waiters, which test a predicate over the whole event list. Host's destructor releases
 * the player first, waits for the "release" event, and only then deletes the recorder. The free
 * functions build scripts, poll log files and inspect processes and named objects.
 */
#include "PlayerHarness.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/DynamicLibrary.h"
#include "platform/Event.h"
#include "platform/ModulePath.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/peer/FakePlayerPattern.h"
#include "util/Strings.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

std::u16string TestDirectory() { return util::DirectoryOfPath(platform::ExecutablePath()); }

// Returns the seed whose pattern equals the whole buffer, or -1 for null, empty or unmatched
// pixels. At four bytes a pixel, an 8x8 frame has 256 bytes to compare.
int MatchSeed(int32_t width, int32_t height, const unsigned char* pixels) {
  if (pixels == nullptr) return -1;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (bytes == 0) return -1;
  // Find the seed from the first byte, then check every byte.
  for (int seed = 0; seed < 256; ++seed) {
    if (PatternByte(seed, 0) != pixels[0]) continue;
    bool all = true;
    for (std::size_t i = 0; i < bytes && all; ++i) all = PatternByte(seed, i) == pixels[i];
    // A first byte that fits does not settle it: when a later byte differs, the search goes on
    // with the next seed.
    if (all) return seed;
  }
  return -1;
}

}  // namespace

// The statics keep the library loaded after the call, so the returned pointer stays usable. A
// failed load leaves `library` empty, and the next call tries again.
Factory LoadFactory(const char* libraryDirectory) {
  static std::mutex lock;
  static platform::DynamicLibrary library;
  static std::string loadedFrom;
  std::lock_guard<std::mutex> guard(lock);
  if (!library) {
    const std::u16string dir =
        util::JoinPath(TestDirectory(), platform::Utf8ToUtf16(std::string(libraryDirectory)));
    const std::u16string path =
        util::JoinPath(dir, platform::Utf8ToUtf16(std::string(OZQ_LIBRARY_FILE_NAME)));
    std::uint32_t error = 0;
    library = platform::DynamicLibrary::Load(path.c_str(), &error);
    if (!library) {
      ADD_FAILURE() << "cannot load " << platform::Utf16ToUtf8(path) << ": " << error;
      return nullptr;
    }
    loadedFrom = libraryDirectory;
  }
  // A later call gets the library that is already loaded, whatever directory it names; the
  // mismatch is reported here so that a test does not silently run against the wrong copy.
  EXPECT_EQ(loadedFrom, libraryDirectory) << "one library directory per test process";
  return reinterpret_cast<Factory>(library.Symbol("CreateOstraZQPlayer"));
}

void Recorder::Add(std::string event) {
  // Notified under the lock: once a waiter has seen "release" it may free
  // the recorder, so nothing of it may be touched after the unlock.
  std::lock_guard<std::mutex> guard(lock_);
  events_.push_back(std::move(event));
  changed_.notify_all();
}

void Recorder::Note(const std::string& text) { Add("note:" + text); }

void Recorder::OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.hadPixels = pixels != nullptr;
  frame.seed = MatchSeed(width, height, pixels);
  // Needs 16 bytes although 8 are read: 2x2 qualifies, while 3x1 has 12 and keeps sequence -1. The
  // product is widened to 64 bits before multiplying.
  if (pixels != nullptr && static_cast<std::int64_t>(width) * height * 4 >= 16) {
    std::uint64_t sequence = 0;
    // Lowest byte first, on any host: bytes 01 02 followed by six zeros give 0x0201, which is 513.
    for (int i = 0; i < 8; ++i) sequence |= static_cast<std::uint64_t>(pixels[i]) << (8 * i);
    frame.sequence = static_cast<std::int64_t>(sequence);
  }
  {
    // Stored before the event is added, so a test that has seen "frame:" also finds the frame in
    // Frames(). The scope ends before Add, which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(frame);
  }
  Add("frame:" + std::to_string(width) + "x" + std::to_string(height) + "#" +
      std::to_string(frame.seed));
}

void Recorder::OnTextEvent(const char* text) {
  // The hook runs without the lock, so it may call Note or Events. As recording follows it, a
  // waiter that sees the text knows the hook has returned.
  if (onText) onText(text);
  Add(std::string("text:") + text);
}

void Recorder::OnStatus(int32_t code) {
  if (onStatus) onStatus(code);
  Add("status:" + std::to_string(code));
}

void Recorder::Release() {
  // One lock covers the counter and the event, so whoever sees "release" also sees the raised
  // count. Going through Add here would lock the mutex twice.
  std::lock_guard<std::mutex> guard(lock_);
  ++releases_;
  events_.push_back("release");
  changed_.notify_all();
}

std::vector<std::string> Recorder::Events() {
  std::lock_guard<std::mutex> guard(lock_);
  // A copy, so the caller can walk it while callbacks keep appending.
  return events_;
}

std::vector<Frame> Recorder::Frames() {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_;
}

bool Recorder::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // `done` runs with the lock held and must not call Events() or another locking member. It is
  // tested before the first wait, so events already recorded count.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done(events_); });
}

bool Recorder::WaitForEvent(const std::string& event, std::uint32_t timeoutMs) {
  // Scans from the beginning, so an earlier equal event satisfies it at once. To wait for a second
  // one, count inside a WaitFor predicate.
  return WaitFor([&](const std::vector<std::string>& events) {
    for (const auto& e : events)
      if (e == event) return true;
    return false;
  }, timeoutMs);
}

bool Recorder::WaitForPrefix(const std::string& prefix, std::uint32_t timeoutMs) {
  return WaitFor([&](const std::vector<std::string>& events) {
    for (const auto& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }, timeoutMs);
}

bool Recorder::WaitForRelease(std::uint32_t timeoutMs) { return WaitForEvent("release", timeoutMs); }

int Recorder::ReleaseCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return releases_;
}

Host::Host(const char* libraryDirectory) : recorder(new Recorder), player(nullptr) {
  if (Factory create = LoadFactory(libraryDirectory)) player = create(recorder);
  EXPECT_NE(player, nullptr);
}

// Calls the player at most once, so a test may release explicitly and still let the destructor
// run.
void Host::Release() {
  if (released_) return;
  released_ = true;  // before the call: a bounded caller may give up on it
  if (player != nullptr) player->Release();
}

void Host::Abandon() { abandoned_ = true; }

Host::~Host() {
  if (abandoned_) return;  // leaks the player and the recorder on purpose
  Release();
  // Without a player there is no callback to wait for, and the recorder is deleted straight away.
  if (player != nullptr && !recorder->WaitForRelease(20000)) {
    ADD_FAILURE() << "the callback was not released";
    return;  // leak the recorder: the library may still call it
  }
  delete recorder;
}

std::string Quote(const std::string& text) {
  cJSON* s = cJSON_CreateString(text.c_str());
  char* printed = cJSON_PrintUnformatted(s);
  // Copied out before cJSON_free releases the printed buffer.
  std::string out = printed;
  cJSON_free(printed);
  cJSON_Delete(s);
  return out;
}

std::string Script(const std::vector<std::string>& ops, const std::string& logPath) {
  std::string out = "{";
  if (!logPath.empty()) out += "\"log\":" + Quote(logPath) + ",";
  out += "\"script\":[";
  // Ops are inserted verbatim, so one element may itself hold several ops separated by commas.
  for (std::size_t i = 0; i < ops.size(); ++i) out += (i ? "," : "") + ops[i];
  return out + "]}";
}

// The process id separates test processes running side by side, the counter separates calls within
// one. Removing the file clears what an earlier process with the same id left.
std::string NewLogPath() {
  static std::atomic<int> counter{0};
  const std::string name = "fake-player-" + std::to_string(platform::CurrentProcessId()) + "-" +
                           std::to_string(++counter) + ".log";
  const std::string path = platform::Utf16ToUtf8(util::JoinPath(TestDirectory(), platform::Utf8ToUtf16(name)));
  std::remove(path.c_str());
  return path;
}

// A file that cannot be opened gives no lines, so polling may begin before the log exists.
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

bool WaitForLine(const std::string& path, const std::string& line, std::uint32_t timeoutMs) {
  const std::uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  for (;;) {
    for (const auto& l : ReadLines(path))
      if (l == line) return true;
    // Checked after reading, so even a zero timeout looks at the file once.
    if (platform::MonotonicMs() >= deadline) return false;
    platform::SleepMs(10);
  }
}

// With prefix "status:", the event "status:-2" yields "-2"; events shorter than the prefix simply
// do not match.
std::vector<std::string> WithPrefix(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
  return out;
}

std::uint32_t OwnProcessId() { return platform::CurrentProcessId(); }

bool RunBounded(std::function<void()> work, std::uint32_t timeoutMs) {
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared with the detached thread, which may still lock and signal the state after a timed-out
  // caller has returned.
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> guard(state->lock);
    state->done = true;
    state->changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> guard(state->lock);
  // The predicate also covers work that finished before this wait began.
  return state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
}

bool OnLinux() { return platform::kPathSeparator == u'/' && fs::exists("/proc/self/fd"); }

std::string IpcNameTag(std::uint32_t pid) {
  char tag[32];
  // Process id 4660 gives the digits 00001234. The 24 characters and the terminator fit the
  // buffer.
  std::snprintf(tag, sizeof tag, "OSTRAZQPLAYERIPC%08X", static_cast<unsigned>(pid));
  return tag;
}

std::vector<std::string> NamedObjectsWith(const std::string& part) {
  std::vector<std::string> names;
  const std::string dir = platform::NamedObjectDirectory();
  if (dir.empty()) return names;
  std::error_code ec;
  // The error_code forms do not throw: a missing directory or a failed step ends the scan with the
  // names found so far.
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
  if (OnLinux()) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // No readable stat line means that the process is gone.
    if (!std::getline(in, stat)) return false;
    // "pid (comm) S ...": the state follows the last ')'; a zombie has ended.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
  }
  // The fake player's "pid" op holds this event set for as long as it runs;
  // opened after its end, the name is new and unsignalled.
  std::uint32_t error = 0;
  const std::u16string name = u"OzqFakePlayerAlive" + platform::Utf8ToUtf16(std::to_string(pid));
  platform::NamedEvent alive = platform::NamedEvent::CreateOrOpen(name.c_str(), true, false, &error);
  // A zero wait only polls; an event that could not be opened counts as not running.
  return alive && alive.Wait(0);
}

bool WaitProcessGone(std::uint32_t pid, std::uint32_t timeoutMs) {
  const std::uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  while (ProcessRunning(pid)) {
    if (platform::MonotonicMs() >= deadline) return false;
    platform::SleepMs(20);
  }
  return true;
}

std::u16string TestFile(const std::string& name) {
  return util::JoinPath(TestDirectory(), platform::Utf8ToUtf16(name));
}

void Sleep(std::uint32_t ms) { platform::SleepMs(ms); }

}  // namespace harness
