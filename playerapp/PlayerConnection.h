// The player process's end of a session: it connects as a client to the
// session's two pipes, writes its messages to the "_S_" pipe and reads the
// library's commands from the "_C_" pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/FrameExtractor.h"
#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "platform/Pipe.h"

class PlayerConnection {
 public:
  enum class ReadResult { Message, Timeout, Broken };

  // Connects the pipes asked for, retrying until timeoutMs has passed (the
  // library creates them before it starts the process, so normally at once).
  // On failure *error holds the last connect error.
  bool Connect(const std::u16string& ipcName, bool messagePipe, bool commandPipe,
               std::uint32_t timeoutMs, std::uint32_t* error);

  // Any thread; frames from several threads never interleave.
  std::uint32_t Send(const std::vector<IPCParam>& params, std::int32_t flags = 0,
                     std::int32_t messageId = 0);
  std::uint32_t SendRaw(const std::string& bytes);

  // Next message from the library on the command pipe. Reader thread only.
  ReadResult ReadCommand(IPCMessage& message, std::uint32_t timeoutMs);
  // The reply frame that follows a request on the message pipe. Only while
  // no other thread reads that pipe.
  ReadResult ReadReply(IPCParam& reply, std::uint32_t timeoutMs);

  void CloseMessagePipe();
  void CloseCommandPipe();
  bool HasMessagePipe() const { return static_cast<bool>(messagePipe_); }
  bool HasCommandPipe() const { return static_cast<bool>(commandPipe_); }
  // Bytes read from the command pipe that are not yet part of a complete
  // frame: bounded by FrameExtractor::kMaxOpenFrame, whatever the host sends.
  std::size_t PendingCommandBytes() const { return commands_.pending.size(); }

 private:
  // Bytes read from one pipe that are not yet a frame, and the scan over them.
  struct Incoming {
    std::string pending;
    FrameExtractor extractor;
  };

  // Waits for one complete frame's content from `pipe` into `content`.
  ReadResult ReadFrame(platform::PipeClient& pipe, Incoming& stream, std::string& content,
                       std::uint32_t timeoutMs);

  std::mutex writeLock_;
  platform::PipeClient messagePipe_;  // "_S_": ours to write, replies to read
  platform::PipeClient commandPipe_;  // "_C_": the library's commands
  Incoming commands_;  // reader thread only
  Incoming replies_;   // whoever reads replies, one at a time
};
