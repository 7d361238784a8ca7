// zqplay's callback object. The library calls it on the player's worker
// thread; it only copies what the main thread needs into a queue and
// returns, so the worker is never held up by output or file writing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FrameWindow.h"
#include "OstraZQPlayer.h"
#include "platform/ThreadExit.h"

struct HostEvent {
  enum Kind { Text, Status, Frame, Released };
  Kind kind = Text;
  std::string text;         // Text
  std::int32_t code = 0;    // Status
  std::int64_t frame = 0;   // Frame: its number, counted from 1
  std::int32_t width = 0;   // Frame
  std::int32_t height = 0;  // Frame
  std::vector<unsigned char> pixels;  // Frame: a copy, only for a wanted snapshot
};

class HostCallback final : public OstraZQPlayerCallback {
 public:
  // wantSnapshot(frameNumber) runs on the worker thread and decides whether
  // that frame's pixels are copied. At most kMaxQueuedSnapshots copies wait
  // at a time; a wanted frame beyond that is reported without pixels.
  // Every frame is also put into `window`, when there is one.
  explicit HostCallback(std::function<bool(std::int64_t)> wantSnapshot,
                        std::shared_ptr<FrameMailbox> window = nullptr);

  void OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) override;
  void OnTextEvent(const char* text) override;
  void OnStatus(int32_t code) override;
  void Release() override;

  // Main thread: moves the queued events into *out, waiting at most
  // timeoutMs for the first one. Frames without a snapshot are not queued
  // one by one; FrameCount and LastSize tell about them.
  void Take(std::vector<HostEvent>* out, std::uint32_t timeoutMs);

  // Main thread, after the Released event: the thread that called Release.
  // A host waits for it (bounded) before it returns from main, since on
  // Windows that thread may still be ending inside the library.
  platform::ThreadExit TakeReleaseThread();

  std::int64_t FrameCount();
  void LastSize(std::int32_t* width, std::int32_t* height);

  static constexpr std::size_t kMaxQueuedSnapshots = 4;

 private:
  void Push(HostEvent event);

  std::function<bool(std::int64_t)> wantSnapshot_;
  const std::shared_ptr<FrameMailbox> window_;
  std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  std::deque<HostEvent> queue_;
  std::size_t queuedSnapshots_ = 0;
  std::int64_t frames_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  platform::ThreadExit releaseThread_;
};
