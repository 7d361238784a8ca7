// The recording callback of the tests that drive the real library: every
// callback in order, as text, and what the frames and text events held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OstraZQPlayer.h"

namespace support {

// The bound of a wait that should succeed at once, generous for Wine.
constexpr std::uint32_t kWaitMs = 15000;

struct Frame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t seed = -1;  // the fake player's pattern seed the pixels match, -1 for none
  std::int64_t sequence = -1;  // the first 8 pixel bytes (the fake's "stream" stamp), -1 for none
  std::int64_t patternIndex = -1;  // the frame number readIndex found, -1 for none
  std::size_t eventsBefore = 0;    // text events recorded when the frame came
  bool hadPixels = false;
  bool hasInfo = false;            // the extension's frame info came, in `info`
  OstraZQFrameInfo info{};
};

// A text event, with its "event" member when it is a JSON object.
struct TextEvent {
  std::string text;
  std::string name;
  double Number(const char* member, double fallback = -12345.0) const;
  std::string String(const char* member) const;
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

  // Set before the first open. The hooks run on the worker thread inside
  // the callback, before recording.
  std::function<void(const std::string&)> onText;
  std::function<void(int32_t)> onStatus;
  // Reads the frame number a player stamped into the pixels (-1 for none).
  std::function<std::int64_t(const unsigned char*, std::int32_t, std::int32_t)> readIndex;
  // Keeps a copy of the newest frame's pixels for LastPixels.
  bool keepLastPixels = false;
  // Set by Host: every frame asks frameInfo (when set) for its info.
  VESTRAL_ZQ::OstraZQPlayer* player = nullptr;
  bool (*frameInfo)(VESTRAL_ZQ::OstraZQPlayer*, OstraZQFrameInfo*) = nullptr;
  // Runs on the worker thread inside OnVideoFrame, after the info was asked.
  std::function<void(const unsigned char*, std::int32_t, std::int32_t)> onFrame;

  std::vector<std::string> Events();
  std::vector<TextEvent> TextEvents();
  std::vector<TextEvent> EventsNamed(const std::string& name);
  std::vector<std::int32_t> Statuses();
  std::vector<Frame> Frames();
  std::size_t FrameCount();
  // The pixels of the newest frame, BGRA (with keepLastPixels).
  std::vector<unsigned char> LastPixels(std::int32_t& width, std::int32_t& height);
  int ReleaseCount();
  // Records "note:<text>" among the callbacks, e.g. when the test called Stop.
  void Note(const std::string& text);

  // Bounded waits; false on time-out.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::uint32_t timeoutMs = kWaitMs);
  bool WaitForEvent(const std::string& event, std::uint32_t timeoutMs = kWaitMs);
  bool WaitForPrefix(const std::string& prefix, std::uint32_t timeoutMs = kWaitMs);
  bool WaitForRelease(std::uint32_t timeoutMs = kWaitMs);
  // `count` text events named `name`.
  bool WaitForTextEvent(const std::string& name, std::size_t count = 1, std::uint32_t timeoutMs = kWaitMs);
  bool WaitForStatus(std::uint32_t timeoutMs = kWaitMs);
  bool WaitForFrames(std::size_t count, std::uint32_t timeoutMs = kWaitMs);
  bool WaitForFrame(const std::function<bool(const Frame&)>& match, std::uint32_t timeoutMs = kWaitMs);

 private:
  // Waits on changed_; `done` runs with lock_ held.
  bool WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);
  // Records `event` and notifies; lock_ must be held.
  void AddLocked(std::string event);
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<TextEvent> textEvents_;
  std::vector<std::int32_t> statuses_;
  std::vector<Frame> frames_;
  std::vector<unsigned char> lastPixels_;
  std::int32_t lastWidth_ = 0, lastHeight_ = 0;
  int releases_ = 0;
};

}  // namespace support
