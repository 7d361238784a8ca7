// One named pipe as the library's end uses it: writing and reading of
// messages and replies, framed as ipc/Wire.h says.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "ipc/FrameExtractor.h"
#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "ipc/Wire.h"
#include "platform/Event.h"
#include "platform/Pipe.h"

// Read gave up because the channel's stop event was signalled.
constexpr std::uint32_t IPC_ERROR_STOPPED = 0x20000001;

using IPCLogCallback = void (*)(std::int32_t level, const char16_t* text);

// A give-up time as the endpoint keeps it: a platform::MonotonicMs() value,
// 0 for never. True once it has passed.
bool GiveUpTimePassed(const std::atomic<std::uint64_t>& giveUpAt);
// capMs, or less so that a wait ends no later than the give-up time.
std::uint32_t WaitBeforeGiveUp(const std::atomic<std::uint64_t>& giveUpAt, std::uint32_t capMs);

class PipeChannel {
 public:
  explicit PipeChannel(platform::PipeServer pipe) noexcept : Pipe(std::move(pipe)) {}
  PipeChannel(const PipeChannel&) = delete;
  PipeChannel& operator=(const PipeChannel&) = delete;

  // Writes all bytes to `pipe`, waiting out a full pipe: 1 ms between tries
  // that wrote nothing, at most 2 s without progress (then kErrorTimeout).
  // A failure is reported to the debug output and the log callback, and its
  // code returned. After a time-out every later write fails at once with
  // kErrorTimeout, unreported. Callers hold Lock so frames never interleave.
  std::uint32_t WriteAll(platform::PipeServer& pipe, const void* data, std::uint32_t size);

  // Sends a message with a zero header and the three values of `params`
  // (none when null). Takes Lock for the whole frame; 0 or the write's code.
  std::uint32_t Send(const IPCParam* params);
  // Sends one value as a reply (no header). Takes Lock; 0 or the write's code.
  std::uint32_t SendReply(IPCParam reply);

  // Takes the first complete frame out of Pending, unescapes it into
  // message.Bytes and decodes it. False when no frame is complete. An empty
  // frame "[]" is dropped and the next one taken; bytes that can no longer
  // belong to a frame are dropped at once, and an open frame larger than
  // kMaxOpenFrame is discarded (see FrameExtractor).
  bool Extract(IPCMessage& message);

  // Fills `message` with the next frame that has content: from Pending first,
  // otherwise from the pipe, waiting for bytes while it is empty (at most
  // 200 ms at a time, so the stop checks below are seen; reads of at most
  // 1024 bytes). 0, the code of a failed pipe query (the peer has
  // gone: kErrorBrokenPipe), or IPC_ERROR_STOPPED (the stop event was
  // signalled, or the give-up time passed). Reader thread only.
  std::uint32_t Read(IPCMessage& message);

  static constexpr std::size_t kMaxOpenFrame = FrameExtractor::kMaxOpenFrame;
  // WriteAll's pause between tries that wrote nothing, and its bound.
  static constexpr std::uint32_t kFullPipeSleepMs = 1;
  static constexpr std::uint64_t kNoProgressLimitMs = 2000;
  // Read's largest read, and the longest it sleeps without news, so an idle
  // session wakes at most five times a second.
  static constexpr std::uint32_t kReadChunk = 1024;
  static constexpr std::uint32_t kIdleWaitMs = 200;

  platform::PipeServer Pipe;
  // Not owned; when set and signalled, Read gives up.
  platform::NamedEvent* StopEvent = nullptr;
  // Not owned; when set and holding a nonzero platform::MonotonicMs() time
  // that has passed, Read gives up. Any thread may store it.
  const std::atomic<std::uint64_t>* GiveUpAt = nullptr;
  // Serialises every use of Pipe and Pending. Re-entrant: a sender may hold
  // it around Send.
  std::recursive_mutex Lock;
  // Raw bytes read and not yet consumed. Others may append to it (under
  // Lock); only Extract removes bytes, since it keeps its scan position.
  std::string Pending;
  IPCLogCallback LogCallback = nullptr;

 private:
  std::uint32_t ReportWriteError(std::uint32_t code);

  FrameExtractor frames_;     // under Lock: Extract's scan over Pending
  std::uint32_t gaveUp_ = 0;  // under Lock: the code every later write fails with
};
