/*
 * Carries the session's traffic over two pipes, with framing in both directions. Everything sent
 * is encoded and ends in SendRaw, where one lock keeps messages whole; everything received comes
 * through ReadFrame, which collects bytes per pipe until a frame is complete and keeps the surplus
 * for the next call. The message pipe also brings back replies, so it has a reader state separate
 * from that of the command pipe. The lock covers writing and closing the message pipe, not
 * reading, so each pipe must have one reader at a time.
 */
#include "playerapp/PlayerConnection.h"

#include "ipc/Wire.h"
#include "platform/Errors.h"
#include "platform/Thread.h"

bool PlayerConnection::Connect(const std::u16string& ipcName, bool messagePipe, bool commandPipe,
                               std::uint32_t timeoutMs, std::uint32_t* error) {
  const std::uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  std::uint32_t code = 0;
  for (;;) {
    // A pipe connected in an earlier round is kept, and only the missing one is tried again. After
    // a failure one of the two may therefore still be connected.
    if (messagePipe && !messagePipe_)
      messagePipe_ = platform::PipeClient::Connect(MessagePipeName(ipcName).c_str(), &code);
    if (commandPipe && !commandPipe_)
      commandPipe_ = platform::PipeClient::Connect(CommandPipeName(ipcName).c_str(), &code);
    if ((!messagePipe || messagePipe_) && (!commandPipe || commandPipe_)) return true;
    // Tested after the attempts, so even a timeout of 0 tries each pipe once.
    if (platform::MonotonicMs() >= deadline) break;
    platform::SleepMs(20);
  }
  if (error != nullptr) *error = code;
  return false;
}

std::uint32_t PlayerConnection::Send(const std::vector<IPCParam>& params, std::int32_t flags,
                                     std::int32_t messageId) {
  return SendRaw(EncodeMessage(params, flags, messageId));
}

std::uint32_t PlayerConnection::SendText(const std::string& text) {
  std::vector<IPCParam> params(2);
  params[0] = IPCParam(MsgText);
  params[1].SetString(text.c_str());
  return Send(params);
}

std::uint32_t PlayerConnection::SendStatus(std::int32_t status) {
  return Send({IPCParam(MsgStatus), IPCParam(status)});
}

std::uint32_t PlayerConnection::SendFrameEvent(const std::u16string& eventName) {
  std::vector<IPCParam> params(2);
  params[0] = IPCParam(MsgFrameEvent);
  params[1].SetWString(eventName.c_str());
  return Send(params);
}

std::uint32_t PlayerConnection::SendFrameMap(const std::u16string& mappingName) {
  std::vector<IPCParam> params(4);
  params[0] = IPCParam(MsgFrameMap);
  params[1].SetWString(mappingName.c_str());
  params[2] = IPCParam(static_cast<std::int32_t>(FrameBlockSize));
  params[3] = IPCParam(static_cast<std::int32_t>(FramePixelOffset));
  return Send(params);
}

PlayerConnection::ReadResult PlayerConnection::Sync(std::uint32_t timeoutMs) {
  // The next frame on the pipe counts as the answer, with no check of which request it belongs to,
  // so replies to earlier requests must have been read first.
  Send({IPCParam(0)}, FlagRequest);
  IPCParam reply;
  return ReadReply(reply, timeoutMs);
}

std::uint32_t PlayerConnection::SendRaw(const std::string& bytes) {
  // Runs before the lock is taken, so a slow hook does not hold up other senders; their messages
  // may still go out between the hook and this write.
  if (beforeSend_) beforeSend_();
  std::lock_guard<std::mutex> guard(writeLock_);
  if (!messagePipe_) return platform::kErrorBrokenPipe;
  return messagePipe_.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

PlayerConnection::ReadResult PlayerConnection::ReadFrame(platform::PipeClient& pipe,
                                                         Incoming& stream, std::string& content,
                                                         std::uint32_t timeoutMs) {
  const std::uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  char buffer[4096];
  for (;;) {
    // A frame that unescapes to nothing is consumed and skipped.
    while (stream.extractor.Extract(stream.pending, content)) {
      if (!content.empty()) return ReadResult::Message;
    }
    // Looked at only after the buffered frames are used up, so frames that had already arrived are
    // delivered before a broken pipe is reported.
    if (!pipe) return ReadResult::Broken;
    std::uint32_t available = 0;
    if (pipe.Peek(&available) != 0) return ReadResult::Broken;
    if (available == 0) {
      const std::uint64_t now = platform::MonotonicMs();
      // The deadline counts only while the pipe is empty, so a timeout of 0 still takes what has
      // already arrived. Past this test `now` is below the deadline, and the subtraction for the
      // wait cannot wrap.
      if (now >= deadline) return ReadResult::Timeout;
      pipe.Wait(static_cast<std::uint32_t>(deadline - now));
      continue;
    }
    std::uint32_t got = 0;
    // Asks for no more than the peek reported, so the read need not wait for further bytes. With
    // 10000 bytes there, the rounds take 4096, 4096 and 1808, looking for frames after each.
    const std::uint32_t want = available < sizeof buffer ? available : sizeof buffer;
    if (pipe.Read(buffer, want, &got) != 0 || got == 0) return ReadResult::Broken;
    stream.pending.append(buffer, got);
  }
}

PlayerConnection::ReadResult PlayerConnection::ReadCommand(IPCMessage& message,
                                                           std::uint32_t timeoutMs) {
  const ReadResult result = ReadFrame(commandPipe_, commands_, message.Bytes, timeoutMs);
  if (result == ReadResult::Message) message.Decode();
  return result;
}

PlayerConnection::ReadResult PlayerConnection::ReadReply(IPCParam& reply, std::uint32_t timeoutMs) {
  std::string content;
  const ReadResult result = ReadFrame(messagePipe_, replies_, content, timeoutMs);
  if (result == ReadResult::Message) {
    // Only the first parameter of the reply is decoded.
    std::int32_t cursor = 0;
    reply.Decode(content, cursor);
  }
  return result;
}

bool PlayerConnection::ReadCommands(const std::atomic<bool>& stop, std::uint32_t sliceMs,
                                    const CommandCallback& onCommand, const MessageCallback& onOther) {
  // `stop` is looked at between reads, so an idle pipe delays the end by about one slice at most,
  // plus the time a running callback takes.
  while (!stop) {
    IPCMessage message;
    const ReadResult result = ReadCommand(message, sliceMs);
    if (result == ReadResult::Broken) return true;
    if (result != ReadResult::Message) continue;
    // The count is tested before the indexing. A command message with fewer than three parameters
    // goes to onOther instead.
    if (message.Params.size() >= 3 && message.Params[0].AsInt() == MsgCommand) {
      onCommand(message.Params[1].AsString(), message.Params[2].AsString());
    } else if (onOther) {
      onOther(message);
    }
  }
  return false;
}

void PlayerConnection::CloseMessagePipe() {
  // Waits for a message being written to finish, so the pipe is not closed halfway through it.
  std::lock_guard<std::mutex> guard(writeLock_);
  messagePipe_.Close();
}

// No lock guards this pipe, so the reader thread must have left its loop before this is called.
void PlayerConnection::CloseCommandPipe() { commandPipe_.Close(); }
