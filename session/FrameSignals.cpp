/*
 * Runs one thread that waits on a pair of named events: each wake on the first calls the copy
 * callback and then sets the second. Starting begins with a full stop, and stopping joins the
 * thread before either event closes, so the loop never waits on a closed handle.
 */
#include "session/FrameSignals.h"

#include <system_error>

#include "ipc/Wire.h"

namespace {

// How often the thread looks at its stop flag when no frame comes (Stop
// also wakes it at once).
constexpr std::uint32_t kWaitSliceMs = 200;

}  // namespace

bool FrameSignals::Start(const std::u16string& ipcName, std::function<void()> copy) {
  Stop();
  std::uint32_t error = 0;
  written_ = platform::NamedEvent::Open(FrameWrittenEventName(ipcName).c_str(), &error);
  copied_ = platform::NamedEvent::Open(FrameCopiedEventName(ipcName).c_str(), &error);
  if (!written_ || !copied_) {
    written_.Close();
    copied_.Close();
    return false;
  }
  copy_ = std::move(copy);
  stop_ = false;
  try {
    thread_ = std::thread(&FrameSignals::Run, this);
  } catch (const std::system_error&) {
    written_.Close();
    copied_.Close();
    return false;
  }
  copied_.Set();
  return true;
}

void FrameSignals::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    // Ends the wait at once. Run looks at the flag again after waking, so this wake copies
    // nothing.
    written_.Set();
    thread_.join();
  }
  written_.Close();
  copied_.Close();
}

void FrameSignals::Run() {
  while (!stop_.load()) {
    if (!written_.Wait(kWaitSliceMs) || stop_.load()) continue;
    copy_();
    copied_.Set();
  }
}
