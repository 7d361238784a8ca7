#include "tests/support/Wait.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Thread.h"

namespace support {

bool WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs, std::uint32_t sliceMs) {
  const std::uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  while (!done()) {
    if (platform::MonotonicMs() >= deadline) return false;
    platform::SleepMs(sliceMs);
  }
  return true;
}

bool RunBounded(std::function<void()> work, std::uint32_t timeoutMs) {
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  struct Start {
    std::shared_ptr<State> state;
    std::function<void()> work;
  };
  auto state = std::make_shared<State>();
  // Not a detached std::thread: MinGW's winpthreads may recycle the record
  // of a thread detached before it has run, and the thread then ends
  // without running `work` (or crashes), which showed under Wine as a host
  // call that "did not return".
  auto* start = new Start{state, std::move(work)};
  const std::uint32_t error = platform::StartDetachedThread(
      [](void* argument) {
        std::unique_ptr<Start> start(static_cast<Start*>(argument));
        start->work();
        std::lock_guard<std::mutex> guard(start->state->lock);
        start->state->done = true;
        start->state->changed.notify_all();
      },
      start);
  if (error != 0) {
    delete start;
    std::fprintf(stderr, "RunBounded: no thread (error %u)\n", static_cast<unsigned>(error));
    return false;
  }
  std::unique_lock<std::mutex> guard(state->lock);
  return state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
}

bool ReapedWithin(std::uint32_t pid, std::uint32_t timeoutMs) {
  return WaitUntil([pid] { return !std::ifstream("/proc/" + std::to_string(pid) + "/stat").is_open(); }, timeoutMs);
}

}  // namespace support
