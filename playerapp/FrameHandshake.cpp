/*
 * Tracks a written frame with two named events and a flag: Create makes the events, Confirm keeps
 * or closes them, then Written raises the flag that Taken and Settle lower.
 */
#include "playerapp/FrameHandshake.h"

#include "ipc/Wire.h"

bool FrameHandshake::Create(const std::u16string& ipcName) {
  std::uint32_t error = 0;
  written_ = platform::NamedEvent::CreateOrOpen(FrameWrittenEventName(ipcName).c_str(), false, false, &error);
  copied_ = platform::NamedEvent::CreateOrOpen(FrameCopiedEventName(ipcName).c_str(), false, false, &error);
  if (written_ && copied_) return true;
  written_.Close();
  copied_.Close();
  return false;
}

bool FrameHandshake::Confirm() {
  // The library sets "copied" once as it takes the 1000, before its reply.
  const bool on = copied_ && copied_.Wait(0);
  if (!on) {
    written_.Close();
    copied_.Close();
  }
  on_ = on;
  return on;
}

void FrameHandshake::Written() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The flag goes up before the event is set: the other way round, a Taken on another thread
    // could still find it down and report the new frame as copied.
    inFlight_ = true;
  }
  written_.Set();
}

bool FrameHandshake::Taken(std::uint32_t waitMs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (inFlight_ && copied_.Wait(waitMs)) inFlight_ = false;
  return !inFlight_;
}

void FrameHandshake::Settle(std::uint32_t waitMs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (inFlight_) copied_.Wait(waitMs);
  inFlight_ = false;
}
