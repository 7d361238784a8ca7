// zqplay's window (--window): shows the frames as they arrive, scaled to the
// window with their aspect kept. The window lives on a thread of its own;
// frames come from the library's worker thread through a FrameMailbox, keys
// and the window's closing go to the main thread through TakeKeys/Closed.
// One backend file (SDL2 on every platform, a stand-in without it), picked by
// CMake; this file and FrameWindow.cpp are the part they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Terminal.h"

// A rectangle in window pixels.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a frame of frameWidth x frameHeight goes in a window of
// windowWidth x windowHeight: as large as fits with its aspect kept,
// centred; empty when either size is not positive.
WindowRect FitRect(int frameWidth, int frameHeight, int windowWidth, int windowHeight);

// The size to open a window at for a frame: the frame's own, made smaller
// (aspect kept) where it exceeds maxWidth x maxHeight.
WindowRect InitialWindowSize(int frameWidth, int frameHeight, int maxWidth, int maxHeight);

// Where zqplay puts its window for a frame on a screen whose usable part
// starts at screenX, screenY: the frame's own size, made smaller (aspect
// kept) where it exceeds 90 % of the screen's width or height, centred on
// the screen. The frame's own size at the screen's corner when the screen's
// size is not known (not positive); empty when the frame's is not positive.
WindowRect WindowPlacement(int frameWidth, int frameHeight, int screenX, int screenY, int screenWidth,
                           int screenHeight);

struct WindowFrame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<unsigned char> pixels;  // BGRA, top row first, no gaps
};

// The newest frame, handed from the library's worker thread to the window
// thread. The worker copies into a spare buffer without the lock that the
// window thread takes, and then swaps it in, so neither waits for the other
// beyond a swap; a frame that the window has not yet taken is replaced.
class FrameMailbox {
 public:
  // Worker thread (any thread; puts are serialised among themselves).
  void Put(std::int32_t width, std::int32_t height, const unsigned char* bgra);
  // Window thread: swaps the newest frame into *frame; false (and *frame
  // untouched) when none came since the last Take.
  bool Take(WindowFrame* frame);
  // Window thread: wake() is called after a Put finds no frame waiting, so
  // the window thread can sleep until then. Null to stop the calls.
  void SetWake(std::function<void()> wake);

 private:
  std::mutex putLock_;  // guards spare_; held for the copy
  WindowFrame spare_;
  std::mutex lock_;  // guards everything below; held for a swap only
  WindowFrame ready_;
  bool hasReady_ = false;
  std::function<void()> wake_;
};

class FrameWindow {
 public:
  // Main thread. Opens the window (its thread starts here), full screen
  // when asked, and returns it, or null with *error set when there is no
  // display to open it on.
  static std::unique_ptr<FrameWindow> Open(bool fullScreen, std::string* error);

  // Closes the window and ends its thread.
  virtual ~FrameWindow() = default;

  // Where the frames go; held by the callback of each source.
  std::shared_ptr<FrameMailbox> Mailbox() const { return mailbox_; }

  // Main thread: the keys pressed in the window since the last call, as the
  // terminal gives them (space, arrows, 0, 9, m, s, 'q'; Escape as 'q'
  // outside full screen). f is the window's own: full screen on and off.
  void TakeKeys(std::vector<platform::TerminalKey>* keys);
  // True once the user has closed the window.
  bool Closed() const { return closed_.load(); }

  // Any thread: the window's title, shown soon after.
  virtual void SetTitle(const std::string& title) = 0;

 protected:
  FrameWindow() : mailbox_(std::make_shared<FrameMailbox>()) {}
  // Window thread.
  void PushKey(const platform::TerminalKey& key);
  void MarkClosed() { closed_.store(true); }

  const std::shared_ptr<FrameMailbox> mailbox_;

 private:
  std::mutex keysLock_;  // guards keys_
  std::vector<platform::TerminalKey> keys_;
  std::atomic<bool> closed_{false};
};

// Implemented by the backend file: the window, or null with *error set.
std::unique_ptr<FrameWindow> OpenPlatformFrameWindow(bool fullScreen, std::string* error);
