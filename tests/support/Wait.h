// Bounded waits for tests and their helper processes: no gtest, only the
// platform seam, so the fake player links it too.
#pragma once

#include <cstdint>
#include <functional>

namespace support {

// Polls `done` every sliceMs until it holds (true) or timeoutMs have passed
// (false). For state that nothing notifies: files, processes, other threads'
// flags.
bool WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs, std::uint32_t sliceMs = 5);

// Runs `work` on a thread of its own and waits for it at most timeoutMs.
// False when it has not finished: the thread is then left running (a hung
// library call), so `work` must own or outlive everything it touches.
bool RunBounded(std::function<void()> work, std::uint32_t timeoutMs);

// Linux: the process has no entry in /proc within timeoutMs, neither running
// nor a zombie.
bool ReapedWithin(std::uint32_t pid, std::uint32_t timeoutMs);

}  // namespace support
