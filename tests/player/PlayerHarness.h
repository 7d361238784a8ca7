// Drives the real library, loaded at run time through its public header, as
// a host does. The player process it starts is the scripted fake player.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OstraZQPlayer.h"
#include "platform/NamedObjects.h"

namespace harness {

constexpr std::uint32_t kWaitMs = 10000;

// Loads the library from lib/ (or lib-empty/) beside the test executable once
// per process and returns its factory.
using Factory = VESTRAL_ZQ::OstraZQPlayer* (*)(OstraZQPlayerCallback*);
Factory LoadFactory(const char* libraryDirectory = "lib");

struct Frame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t seed = -1;  // the fake player's pattern seed the pixels match, -1 for none
  std::int64_t sequence = -1;  // the first 8 pixel bytes (the fake's "stream" stamp), -1 for none
  bool hadPixels = false;
};

// Records every callback in order as text ("text:...", "status:N",
// "frame:WxH#seed", "release"). Created on the heap; the library owns it
// until its Release, and the recorder is leaked if that never comes (a
// failed test must not free what the library may still call).
class Recorder final : public OstraZQPlayerCallback {
 public:
  void OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) override;
  void OnTextEvent(const char* text) override;
  void OnStatus(int32_t code) override;
  void Release() override;

  // Hooks run on the worker thread inside the callback, before recording.
  std::function<void(const std::string&)> onText;
  std::function<void(int32_t)> onStatus;

  std::vector<std::string> Events();
  std::vector<Frame> Frames();
  // Waits until an event satisfies `match`; false on time-out.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::uint32_t timeoutMs = kWaitMs);
  bool WaitForEvent(const std::string& event, std::uint32_t timeoutMs = kWaitMs);
  bool WaitForPrefix(const std::string& prefix, std::uint32_t timeoutMs = kWaitMs);
  bool WaitForRelease(std::uint32_t timeoutMs = kWaitMs);
  int ReleaseCount();
  // Records "note:<text>" among the callbacks, e.g. when the test called Stop.
  void Note(const std::string& text);

 private:
  void Add(std::string event);
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<Frame> frames_;
  int releases_ = 0;
};

// A player with its recorder. The destructor releases the player (unless the
// test did) and waits, bounded, for the callback's Release.
class Host {
 public:
  explicit Host(const char* libraryDirectory = "lib");
  ~Host();
  VESTRAL_ZQ::OstraZQPlayer* operator->() { return player; }
  void Release();
  // For a library found hung: the destructor then neither calls it nor frees
  // the recorder, so the test ends instead of waiting for ever.
  void Abandon();

  Recorder* recorder;
  VESTRAL_ZQ::OstraZQPlayer* player;

 private:
  bool released_ = false;
  bool abandoned_ = false;
};

// JSON text of a string value (quoted and escaped).
std::string Quote(const std::string& text);
// {"log": "<path>", "script": [<ops>]}, ops given as JSON object texts.
std::string Script(const std::vector<std::string>& ops, const std::string& logPath = "");
// A fresh file path in the test's directory for the fake player's log.
std::string NewLogPath();
std::vector<std::string> ReadLines(const std::string& path);
void AppendLine(const std::string& path, const std::string& line);
bool WaitForLine(const std::string& path, const std::string& line, std::uint32_t timeoutMs = kWaitMs);

// Texts of events starting with `prefix`, prefix removed.
std::vector<std::string> WithPrefix(const std::vector<std::string>& events, const std::string& prefix);

std::uint32_t OwnProcessId();
void Sleep(std::uint32_t ms);

// Runs `work` on a thread of its own and waits for it at most timeoutMs.
// False when it has not finished: the thread is then left running (a hung
// library call), so `work` must own or outlive everything it touches.
bool RunBounded(std::function<void()> work, std::uint32_t timeoutMs);

// Linux with /proc (not Windows, not Wine).
bool OnLinux();
// "OSTRAZQPLAYERIPC<pid as 8 hex digits>": every IPC name, and so every
// named object, of the sessions of the host process `pid` holds it.
std::string IpcNameTag(std::uint32_t pid);
// File names in platform::NamedObjectDirectory() that hold `part`; none
// where the kernel keeps the names (Windows).
std::vector<std::string> NamedObjectsWith(const std::string& part);
// Whether the file that stands for a named object exists (false on Windows).
bool NamedObjectExists(platform::NamedObjectKind kind, const std::string& name);
// Linux: from /proc, a zombie counts as ended. Windows: only for a fake
// player that ran its "pid" op.
bool ProcessRunning(std::uint32_t pid);
bool WaitProcessGone(std::uint32_t pid, std::uint32_t timeoutMs);
// A path in the test executable's directory.
std::u16string TestFile(const std::string& name);

}  // namespace harness
