// Warnings for the host gathered from any thread (FFmpeg logs from its
// decoder threads) and sent by the player's main thread at a bounded rate,
// so that a stream that logs on every packet cannot flood the library with
// events. What does not fit is counted and said in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class WarningQueue {
 public:
  static constexpr std::size_t kMaxMessageBytes = 300;

  // Keeps at most `capacity` messages waiting; lets `perSecond` go out each
  // second, up to `perSecond` at once after a quiet while.
  WarningQueue(std::size_t capacity = 16, std::uint32_t perSecond = 4);

  // Any thread. A message too long is cut; one that finds the queue full is
  // counted as not shown. Empty messages are ignored.
  void Push(std::string message);

  // Main thread: the messages that may go out at `nowMs`, oldest first;
  // after messages were lost, a line saying how many, once the rate allows.
  std::vector<std::string> Take(std::uint64_t nowMs);

 private:
  bool TakeToken(std::uint64_t nowMs);  // lock_ held

  const std::size_t capacity_;
  const std::uint32_t perSecond_;
  std::mutex lock_;  // guards everything below
  std::deque<std::string> waiting_;
  std::uint64_t lost_ = 0;
  double tokens_;
  std::uint64_t lastMs_ = 0;
  bool started_ = false;
};
