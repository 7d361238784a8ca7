// What a session needs of the player that opened it, and nothing more: the
// reference it holds, the queue it posts its events to, and the wake-up for
// a ready frame. The player implements it; a session knows only this.
#pragma once

#include <cstdint>
#include <memory>

#include "session/PlayerTask.h"

class SessionOwner {
 public:
  // Worker thread only: a session takes its reference as it is constructed.
  virtual void AddRef() = 0;
  // Any thread: gives a reference back (queues a TaskRelease).
  virtual void Release() = 0;
  // Any thread. Ownership of the task passes to the queue.
  virtual void PostTask(std::unique_ptr<PlayerTask> task) = 0;
  // Endpoint thread, after it pushed a frame ready: wakes the worker.
  virtual void FrameReady() = 0;
  // Endpoint thread, once, when the player process has connected both pipes.
  virtual void SessionConnected(std::int32_t sessionId) = 0;

 protected:
  ~SessionOwner() = default;
};
