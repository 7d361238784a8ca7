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

  Recorder* recorder;
  VESTRAL_ZQ::OstraZQPlayer* player;

 private:
  bool released_ = false;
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

}  // namespace harness
