// The player's side of the frame events (ipc/Wire.h): a library that offers
// them copies a frame when "written" is set and answers on "copied", which
// spares the frame two pipe trips where the pipe is slow. Without them each
// frame goes out as a 1003 request and its reply says it was copied.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Event.h"

class FrameHandshake {
 public:
  // Makes both events; before the 1000 is sent. False when either cannot be
  // made: frames then go as requests.
  bool Create(const std::u16string& ipcName);

  // Once the library has handled the 1000 (after a Sync): whether it takes
  // frames on the events. Until then, and when it does not, On() is false.
  bool Confirm();
  bool On() const { return on_.load(); }

  // A frame is in the block.
  void Written();

  // Whether the library has copied the frame last written, waiting at most
  // waitMs for it. Any thread.
  bool Taken(std::uint32_t waitMs);

  // Before a message that must not overtake the frame last written: waits
  // for its copy at most waitMs, then lets it go either way, so a stalled
  // host costs each later message nothing.
  void Settle(std::uint32_t waitMs);

 private:
  platform::NamedEvent written_;
  platform::NamedEvent copied_;
  std::atomic<bool> on_{false};
  std::mutex lock_;  // guards inFlight_; held through a wait for "copied"
  bool inFlight_ = false;
};
