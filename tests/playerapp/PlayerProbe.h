// A host for the real player process: the real library, loaded from the
// build's bin directory where the player executables lie beside it, and a
// callback that records the text events, statuses and frames it gets.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OstraZQPlayer.h"

namespace probe {

constexpr std::uint32_t kWaitMs = 15000;

struct FrameInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t patternIndex = -1;  // the built-in pattern's frame number, -1 if none
  std::size_t eventsBefore = 0;    // events recorded when the frame came
};

// One parsed text event.
struct Event {
  std::string text;
  std::string name;  // its "event" member
  double Number(const char* member, double fallback = -12345.0) const;
  std::string String(const char* member) const;
};

class Probe final : public OstraZQPlayerCallback {
 public:
  void OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) override;
  void OnTextEvent(const char* text) override;
  void OnStatus(int32_t code) override;
  void Release() override;

  std::vector<Event> Events();
  std::vector<Event> EventsNamed(const std::string& name);
  std::vector<std::int32_t> Statuses();
  std::vector<FrameInfo> Frames();
  std::size_t FrameCount();
  // The pixels of the newest frame, BGRA.
  std::vector<unsigned char> LastPixels(std::int32_t& width, std::int32_t& height);

  // Bounded waits; false on time-out.
  bool WaitEvent(const std::string& name, std::size_t count = 1, std::uint32_t timeoutMs = kWaitMs);
  bool WaitStatus(std::uint32_t timeoutMs = kWaitMs);
  bool WaitFrames(std::size_t count, std::uint32_t timeoutMs = kWaitMs);
  bool WaitFrame(const std::function<bool(const FrameInfo&)>& match, std::uint32_t timeoutMs = kWaitMs);
  bool WaitRelease(std::uint32_t timeoutMs = kWaitMs);

 private:
  bool WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::int32_t> statuses_;
  std::vector<FrameInfo> frames_;
  std::vector<unsigned char> lastPixels_;
  std::int32_t lastWidth_ = 0, lastHeight_ = 0;
  bool released_ = false;
};

// A player on the real library with its probe. The destructor releases the
// player (unless the test did; Stop first, as a host does) and waits,
// bounded, for the probe's Release:
// that comes only after the player process has closed its pipe.
class Host {
 public:
  Host();
  ~Host();
  VESTRAL_ZQ::OstraZQPlayer* operator->() { return player; }
  // Releases the player; true when the probe's Release came in time.
  bool Release(std::uint32_t timeoutMs = kWaitMs);

  Probe* probe;
  VESTRAL_ZQ::OstraZQPlayer* player = nullptr;

 private:
  bool released_ = false;
};

// True when the player executables can decode through FFmpeg (the Linux
// build); the cases that need real media skip elsewhere.
bool HaveFfmpegBuild();

}  // namespace probe
