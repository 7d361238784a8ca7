/*
 * Works out where a frame goes in a window and a window on a screen, and passes frames and keys
 * between threads. WindowPlacement takes its size from InitialWindowSize, which falls back on
 * FitRect for a frame that is too large. Frames move by swapping buffers: Put fills spare_ and
 * swaps it with ready_, and Take swaps ready_ with the caller's. Keys queue in keys_ until
 * TakeKeys drains them.
 */
#include "FrameWindow.h"

#include <algorithm>
#include <utility>

WindowRect FitRect(int frameWidth, int frameHeight, int windowWidth, int windowHeight) {
  WindowRect rect;
  if (frameWidth <= 0 || frameHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return rect;
  // Compare frameWidth / frameHeight with windowWidth / windowHeight without
  // rounding: the side that limits gets the whole window.
  const std::int64_t byWidth = static_cast<std::int64_t>(windowWidth) * frameHeight;
  const std::int64_t byHeight = static_cast<std::int64_t>(windowHeight) * frameWidth;
  // 1920x1080 in 800x800 gives 864000 <= 1536000, so the width limits: 800 wide, (864000 + 960) /
  // 1920 = 450 high, y = 175.
  if (byWidth <= byHeight) {
    rect.width = windowWidth;
    rect.height = static_cast<int>((byWidth + frameWidth / 2) / frameWidth);
  } else {
    rect.height = windowHeight;
    rect.width = static_cast<int>((byHeight + frameHeight / 2) / frameHeight);
  }
  // A very thin frame can round to 0: 4000x1 in 100x100 gives (100 + 2000) / 4000 = 0, raised to 1
  // here.
  rect.width = std::max(1, std::min(rect.width, windowWidth));
  rect.height = std::max(1, std::min(rect.height, windowHeight));
  rect.x = (windowWidth - rect.width) / 2;
  rect.y = (windowHeight - rect.height) / 2;
  return rect;
}

WindowRect InitialWindowSize(int frameWidth, int frameHeight, int maxWidth, int maxHeight) {
  if (frameWidth <= maxWidth && frameHeight <= maxHeight) {
    WindowRect rect;
    rect.width = frameWidth;
    rect.height = frameHeight;
    return rect;
  }
  WindowRect rect = FitRect(frameWidth, frameHeight, maxWidth, maxHeight);
  rect.x = 0;
  rect.y = 0;
  return rect;
}

WindowRect WindowPlacement(int frameWidth, int frameHeight, int screenX, int screenY, int screenWidth,
                           int screenHeight) {
  WindowRect rect;
  if (frameWidth <= 0 || frameHeight <= 0) return rect;
  if (screenWidth <= 0 || screenHeight <= 0) {
    rect = InitialWindowSize(frameWidth, frameHeight, frameWidth, frameHeight);
  } else {
    // A margin, so the window never looks like full screen and, with a
    // window manager, its frame fits around it too.
    const int maxWidth = std::max(1, static_cast<int>(std::int64_t{screenWidth} * 9 / 10));
    const int maxHeight = std::max(1, static_cast<int>(std::int64_t{screenHeight} * 9 / 10));
    rect = InitialWindowSize(frameWidth, frameHeight, maxWidth, maxHeight);
    rect.x = (screenWidth - rect.width) / 2;
    rect.y = (screenHeight - rect.height) / 2;
  }
  rect.x += screenX;
  rect.y += screenY;
  return rect;
}

void FrameMailbox::Put(std::int32_t width, std::int32_t height, const unsigned char* bgra) {
  if (bgra == nullptr || width <= 0 || height <= 0) return;
  // Taken before lock_ and held through the swap, which also touches spare_. Take needs lock_
  // alone, so a copy in progress does not hold it up.
  std::lock_guard<std::mutex> putting(putLock_);
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  spare_.width = width;
  spare_.height = height;
  spare_.pixels.assign(bgra, bgra + bytes);  // reuses the buffer's capacity
  std::lock_guard<std::mutex> guard(lock_);
  std::swap(spare_, ready_);
  const bool wasWaiting = hasReady_;
  hasReady_ = true;
  // One wake for any number of frames until the window takes one.
  if (!wasWaiting && wake_) wake_();
}

bool FrameMailbox::Take(WindowFrame* frame) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!hasReady_) return false;
  // The caller's old buffer becomes ready_, and the next Put swaps it into spare_ for reuse.
  std::swap(*frame, ready_);
  hasReady_ = false;
  return true;
}

// Put calls wake_ under lock_, so no old wake is still running once this returns. A wake that
// called Take or SetWake itself would deadlock.
void FrameMailbox::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> guard(lock_);
  wake_ = std::move(wake);
}

std::unique_ptr<FrameWindow> FrameWindow::Open(bool fullScreen, std::string* error) {
  return OpenPlatformFrameWindow(fullScreen, error);
}

void FrameWindow::TakeKeys(std::vector<platform::TerminalKey>* keys) {
  std::lock_guard<std::mutex> guard(keysLock_);
  keys->insert(keys->end(), keys_.begin(), keys_.end());
  keys_.clear();
}

void FrameWindow::PushKey(const platform::TerminalKey& key) {
  std::lock_guard<std::mutex> guard(keysLock_);
  keys_.push_back(key);
}
