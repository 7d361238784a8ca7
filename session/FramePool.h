// Two pixel buffers handed from a session's endpoint thread (the producer)
// to the player's worker thread (the consumer). Neither side ever waits for
// the other; when the consumer falls behind, the oldest undelivered frame is
// the one that is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ipc/Wire.h"

class FrameBuffer {
 public:
  FrameBuffer() = default;
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Has `copy` fill width x height x 4 bytes. The block is allocated again
  // only when the size changes; if that allocation fails the buffer is left
  // empty (0 x 0, no pixels). When copy returns false the frame is broken:
  // the buffer is left empty and Store returns false, so the caller gives it
  // back instead of pushing it. Endpoint thread, on a buffer it acquired.
  using Copy = std::function<bool(unsigned char* destination, std::size_t bytes)>;
  bool Store(std::int32_t width, std::int32_t height, const Copy& copy);

  // The frame's record as the player wrote it (null: the frame has none),
  // and when this side took the frame (platform::MonotonicUs). Set by the
  // thread that holds the buffer, like the pixels.
  void SetRecord(const FrameRecord* record, std::int64_t takenUs) {
    hasRecord_ = record != nullptr;
    if (record != nullptr) record_ = *record;
    takenUs_ = takenUs;
  }

  // Read without the lock by the thread that holds the buffer outside both
  // queues. pixels is null exactly when width and height are 0.
  const unsigned char* pixels() const { return pixels_.get(); }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  const FrameRecord* record() const { return hasRecord_ ? &record_ : nullptr; }
  std::int64_t takenUs() const { return takenUs_; }

 private:
  std::mutex lock_;
  std::unique_ptr<unsigned char[]> pixels_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  FrameRecord record_{};
  bool hasRecord_ = false;
  std::int64_t takenUs_ = kFrameTimeNone;
};

class FramePool {
 public:
  FramePool();
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // Endpoint thread: a free buffer, else the oldest ready one (its frame is
  // dropped, and *dropped set when given), else null.
  FrameBuffer* AcquireForWrite(bool* dropped = nullptr);
  void PushReady(FrameBuffer* buffer);

  // Worker thread: the oldest filled buffer or null; hand it back when the
  // host's call has returned.
  FrameBuffer* TakeReady();
  void GiveBack(FrameBuffer* buffer);

 private:
  std::mutex lock_;  // guards both queues; never held with a buffer's lock
  std::deque<FrameBuffer*> readyQueue_;
  std::deque<FrameBuffer*> freeQueue_;
  FrameBuffer buffers_[2];
};
