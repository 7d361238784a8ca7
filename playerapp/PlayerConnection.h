// The player process's end of a session: it connects as a client to the
// session's two pipes, writes its messages to the "_S_" pipe and reads the
// library's commands from the "_C_" pipe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

  // How long a reply is waited for: the library answers a request as soon
  // as it has handled what came before, so only a stalled host takes this long.
  static constexpr std::uint32_t kReplyWaitMs = 2000;

  // Connects the pipes asked for, retrying until timeoutMs has passed (the
  // library creates them before it starts the process, so normally at once).
  // On failure *error holds the last connect error.
  bool Connect(const std::u16string& ipcName, bool messagePipe, bool commandPipe,
               std::uint32_t timeoutMs, std::uint32_t* error);

  // Any thread; frames from several threads never interleave. Each returns
  // 0 or the write's error (kErrorBrokenPipe without a message pipe).
  std::uint32_t Send(const std::vector<IPCParam>& params, std::int32_t flags = 0,
                     std::int32_t messageId = 0);
  std::uint32_t SendRaw(const std::string& bytes);
  // Called before every message is written, outside the write lock. Set
  // once, before other threads send.
  void SetBeforeSend(std::function<void()> hook) { beforeSend_ = std::move(hook); }
  std::uint32_t SendText(const std::string& text);                   // 1006
  std::uint32_t SendStatus(std::int32_t status);                     // 1005
  std::uint32_t SendFrameEvent(const std::u16string& eventName);     // 1000
  std::uint32_t SendFrameMap(const std::u16string& mappingName);     // 1001, with the block's layout

  // A request and its reply: once the reply is there (waiting at most
  // timeoutMs), the library has handled everything sent before. Only while
  // no other thread reads the message pipe.
  ReadResult Sync(std::uint32_t timeoutMs = kReplyWaitMs);

  // The reader thread's loop: reads the command pipe until `stop` is set
  // (seen at least every sliceMs) or the pipe breaks, and hands every 1004 to
  // onCommand and every other message to onOther (when set). True when it
  // ended because the pipe broke: the host's end has gone.
  using CommandCallback = std::function<void(const std::string& name, const std::string& payload)>;
  using MessageCallback = std::function<void(const IPCMessage& message)>;
  bool ReadCommands(const std::atomic<bool>& stop, std::uint32_t sliceMs, const CommandCallback& onCommand,
                    const MessageCallback& onOther = nullptr);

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

  std::function<void()> beforeSend_;
  std::mutex writeLock_;
  platform::PipeClient messagePipe_;  // "_S_": ours to write, replies to read
  platform::PipeClient commandPipe_;  // "_C_": the library's commands
  Incoming commands_;  // reader thread only
  Incoming replies_;   // whoever reads replies, one at a time
};
