#include "HostCallback.h"

#include <chrono>
#include <cstring>

HostCallback::HostCallback(std::function<bool(std::int64_t)> wantSnapshot,
                           std::shared_ptr<FrameMailbox> window)
    : wantSnapshot_(std::move(wantSnapshot)), window_(std::move(window)) {}

void HostCallback::OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) {
  std::int64_t number;
  bool queueFull;
  {
    std::lock_guard<std::mutex> guard(lock_);
    number = ++frames_;
    width_ = width;
    height_ = height;
    queueFull = queuedSnapshots_ >= kMaxQueuedSnapshots;
  }
  if (window_) window_->Put(width, height, pixels);
  if (!wantSnapshot_ || !wantSnapshot_(number)) return;
  HostEvent event;
  event.kind = HostEvent::Frame;
  event.frame = number;
  event.width = width;
  event.height = height;
  // The pixels are valid only during this call: copy them now, outside the
  // lock, and leave the encoding to the main thread.
  if (!queueFull && pixels != nullptr && width > 0 && height > 0) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    event.pixels.assign(pixels, pixels + bytes);
  }
  Push(std::move(event));
}

void HostCallback::OnTextEvent(const char* text) {
  HostEvent event;
  event.kind = HostEvent::Text;
  event.text = text != nullptr ? text : "";
  Push(std::move(event));
}

void HostCallback::OnStatus(int32_t code) {
  HostEvent event;
  event.kind = HostEvent::Status;
  event.code = code;
  Push(std::move(event));
}

void HostCallback::Release() {
  // The library's last call on this object; the main thread owns and frees
  // it after seeing this event.
  HostEvent event;
  event.kind = HostEvent::Released;
  {
    std::lock_guard<std::mutex> guard(lock_);
    releaseThread_ = platform::ThreadExit::OfCurrentThread();
  }
  Push(std::move(event));
}

platform::ThreadExit HostCallback::TakeReleaseThread() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::move(releaseThread_);
}

void HostCallback::Push(HostEvent event) {
  // Notified under the lock: once the main thread has seen the Released
  // event it frees this object, so nothing of it may be touched after the
  // lock is left.
  std::lock_guard<std::mutex> guard(lock_);
  if (!event.pixels.empty()) ++queuedSnapshots_;
  queue_.push_back(std::move(event));
  changed_.notify_one();
}

void HostCallback::Take(std::vector<HostEvent>* out, std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); });
  while (!queue_.empty()) {
    if (!queue_.front().pixels.empty()) --queuedSnapshots_;
    out->push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
}

std::int64_t HostCallback::FrameCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_;
}

void HostCallback::LastSize(std::int32_t* width, std::int32_t* height) {
  std::lock_guard<std::mutex> guard(lock_);
  *width = width_;
  *height = height_;
}
