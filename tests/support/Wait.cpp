#include "tests/support/Wait.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> guard(state->lock);
    state->done = true;
    state->changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> guard(state->lock);
  return state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
}

bool ReapedWithin(std::uint32_t pid, std::uint32_t timeoutMs) {
  return WaitUntil([pid] { return !std::ifstream("/proc/" + std::to_string(pid) + "/stat").is_open(); }, timeoutMs);
}

}  // namespace support
