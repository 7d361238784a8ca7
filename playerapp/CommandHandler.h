// Reads the library's commands on a thread of its own, so that the player
// hears "Stop" and notices a dead host (its pipes break) within a few tens of
// milliseconds, whatever the main thread is doing: decoding, waiting for the
// next frame's time or paused.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "playerapp/PlayerCommand.h"
#include "playerapp/PlayerConnection.h"

class CommandHandler {
 public:
  // `abort` is set on "Stop" and when the pipes break; sources poll it so
  // that blocking reads give up.
  CommandHandler(PlayerConnection& connection, std::atomic<bool>& abort);
  ~CommandHandler();  // joins the reader thread
  CommandHandler(const CommandHandler&) = delete;
  CommandHandler& operator=(const CommandHandler&) = delete;

  void Start();
  // Main thread: the next command, waiting up to timeoutMs. False on time-out
  // and once the session is over (Stop or broken pipes).
  bool Next(PlayerCommand& command, std::uint32_t timeoutMs);
  // True after "Stop" or when the host's end has gone.
  bool Finished() const { return finished_.load(); }
  bool HostGone() const { return hostGone_.load(); }
  // Waits up to timeoutMs for Finished().
  bool WaitFinished(std::uint32_t timeoutMs);

 private:
  void ReaderLoop();
  void Finish(bool hostGone);

  PlayerConnection& connection_;
  std::atomic<bool>& abort_;
  std::atomic<bool> stopReader_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> hostGone_{false};
  std::mutex lock_;  // guards queue_
  std::condition_variable changed_;
  std::deque<PlayerCommand> queue_;
  std::thread reader_;
};
