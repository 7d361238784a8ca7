/*
 * A buffer goes round from AcquireForWrite through Store, PushReady and TakeReady to GiveBack.
 * While it is in neither queue it belongs to the thread that took it, which must put it back
 * exactly once: a lost buffer shrinks the pool, and one queued twice could reach both threads.
 */
#include "session/FramePool.h"

#include <new>

bool FrameBuffer::Store(std::int32_t width, std::int32_t height, const Copy& copy) {
  std::lock_guard<std::mutex> guard(lock_);
  // The old block goes before the new one is allocated, so the two never take memory together.
  if (pixels_ && (width != width_ || height != height_)) {
    pixels_.reset();
    width_ = 0;
    height_ = 0;
  }
  if (width <= 0 || height <= 0) return true;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (!pixels_) pixels_.reset(new (std::nothrow) unsigned char[bytes]);
  if (!pixels_) return true;  // delivered as 0 x 0
  if (!copy(pixels_.get(), bytes)) {
    pixels_.reset();
    width_ = 0;
    height_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

FramePool::FramePool() {
  freeQueue_.push_back(&buffers_[0]);
  freeQueue_.push_back(&buffers_[1]);
}

FramePool::~FramePool() = default;

FrameBuffer* FramePool::AcquireForWrite(bool* dropped) {
  std::lock_guard<std::mutex> guard(lock_);
  // With one buffer at the worker and the other ready, the ready one is taken and its frame lost.
  std::deque<FrameBuffer*>& from = !freeQueue_.empty() ? freeQueue_ : readyQueue_;
  if (dropped != nullptr) *dropped = &from == &readyQueue_ && !from.empty();
  if (from.empty()) return nullptr;
  FrameBuffer* buffer = from.front();
  from.pop_front();
  return buffer;
}

void FramePool::PushReady(FrameBuffer* buffer) {
  std::lock_guard<std::mutex> guard(lock_);
  readyQueue_.push_back(buffer);
}

FrameBuffer* FramePool::TakeReady() {
  std::lock_guard<std::mutex> guard(lock_);
  if (readyQueue_.empty()) return nullptr;
  FrameBuffer* buffer = readyQueue_.front();
  readyQueue_.pop_front();
  return buffer;
}

void FramePool::GiveBack(FrameBuffer* buffer) {
  std::lock_guard<std::mutex> guard(lock_);
  freeQueue_.push_back(buffer);
}
