// The library's side of the frame events a player may offer beside its
// 1003s (ipc/Wire.h): a thread that waits for "written", has the frame
// copied, and sets "copied".
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Event.h"

class FrameSignals {
 public:
  FrameSignals() = default;
  FrameSignals(const FrameSignals&) = delete;
  FrameSignals& operator=(const FrameSignals&) = delete;
  ~FrameSignals() { Stop(); }

  // Stops what runs, then opens the two events of `ipcName`. When the
  // player made both, starts the thread that calls `copy` for every
  // "written", acknowledges on "copied" and returns true.
  bool Start(const std::u16string& ipcName, std::function<void()> copy);
  // Returns once the thread has ended; no `copy` runs after it.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Run();

  platform::NamedEvent written_;
  platform::NamedEvent copied_;
  std::function<void()> copy_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
