#include "ipc/PipeChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/DebugOutput.h"
#include "platform/Errors.h"
#include "platform/Thread.h"

namespace {

// Wine's non-blocking pipe write takes all or nothing, so a frame larger
// than the pipe's free buffer is refused whole for ever; after a refusal the
// frame is offered in pieces that fit.
constexpr std::uint32_t kWritePiece = 4096;

std::u16string Widen(const char* text) {
  std::u16string wide;
  while (*text != '\0') wide.push_back(static_cast<unsigned char>(*text++));
  return wide;
}

}  // namespace

std::uint32_t PipeChannel::ReportWriteError(std::uint32_t code) {
  char text[96];
  std::snprintf(text, sizeof text, "Send Error: ErrCode = %d\r\n", static_cast<int>(code));
  platform::DebugOutput(Widen(text).c_str());
  std::snprintf(text, sizeof text, "VoreVazor Pipe Send Error: ErrCode = %d", static_cast<int>(code));
  if (LogCallback != nullptr) LogCallback(4, Widen(text).c_str());
  return code;
}

bool GiveUpTimePassed(const std::atomic<std::uint64_t>& giveUpAt) {
  const std::uint64_t at = giveUpAt.load(std::memory_order_relaxed);
  return at != 0 && platform::MonotonicMs() >= at;
}

std::uint32_t WaitBeforeGiveUp(const std::atomic<std::uint64_t>& giveUpAt, std::uint32_t capMs) {
  const std::uint64_t at = giveUpAt.load(std::memory_order_relaxed);
  if (at == 0) return capMs;
  const std::uint64_t now = platform::MonotonicMs();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(capMs, at > now ? at - now : 0));
}

std::uint32_t PipeChannel::WriteAll(platform::PipeServer& pipe, const void* data,
                                    std::uint32_t size) {
  // A frame cut off by a give-up leaves the stream unusable, and a peer that
  // does not read must cost its 2 s once, not once per write.
  if (gaveUp_ != 0) return gaveUp_;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t total = 0;
  std::uint32_t offerLimit = size;
  std::uint64_t lastProgress = platform::MonotonicMs();
  while (total < size) {
    const std::uint32_t offer = std::min(size - total, offerLimit);
    const std::uint64_t waited = platform::MonotonicMs() - lastProgress;
    const std::uint32_t wait =
        waited < kNoProgressLimitMs ? static_cast<std::uint32_t>(kNoProgressLimitMs - waited) : 0;
    std::uint32_t done = 0;
    // The write itself waits for room, up to what is left of the bound.
    const std::uint32_t error = pipe.Write(bytes + total, offer, &done, wait);
    if (error != 0) return ReportWriteError(error);
    if (done > 0) {
      total += std::min(done, offer);
      lastProgress = platform::MonotonicMs();
      continue;
    }
    // The pipe is full (the peer is not reading) or refused the whole offer.
    offerLimit = kWritePiece;
    if (platform::MonotonicMs() - lastProgress >= kNoProgressLimitMs) {
      gaveUp_ = platform::kErrorTimeout;
      return ReportWriteError(gaveUp_);
    }
    // Room came but too little for the offer: the next try offers a piece.
    if (offer <= kWritePiece) platform::SleepMs(kFullPipeSleepMs);
  }
  return 0;
}

std::uint32_t PipeChannel::Send(const IPCParam* params) {
  std::lock_guard<std::recursive_mutex> hold(Lock);
  const std::string frame = EncodeMessage(params, 3);
  return WriteAll(Pipe, frame.data(), static_cast<std::uint32_t>(frame.size()));
}

std::uint32_t PipeChannel::SendReply(IPCParam reply) {
  std::lock_guard<std::recursive_mutex> hold(Lock);
  std::string content;
  reply.Encode(content);
  const std::string frame = EncodeFrame(content);
  return WriteAll(Pipe, frame.data(), static_cast<std::uint32_t>(frame.size()));
}

bool PipeChannel::Extract(IPCMessage& message) {
  std::lock_guard<std::recursive_mutex> hold(Lock);
  if (!frames_.Extract(Pending, message.Bytes)) return false;
  message.Decode();
  return true;
}

std::uint32_t PipeChannel::Read(IPCMessage& message) {
  // A frame that unescapes to nothing is consumed and skipped.
  auto extractContent = [&] {
    while (Extract(message)) {
      if (!message.Bytes.empty()) return;
    }
  };
  extractContent();
  while (message.Bytes.empty()) {
    if (StopEvent != nullptr && *StopEvent && StopEvent->Wait(0)) return IPC_ERROR_STOPPED;
    if (GiveUpAt != nullptr && GiveUpTimePassed(*GiveUpAt)) return IPC_ERROR_STOPPED;
    std::uint32_t available = 0;
    {
      std::lock_guard<std::recursive_mutex> hold(Lock);
      const std::uint32_t error = Pipe.Peek(&available);
      if (error != 0) return error;
      if (available > 0) {
        char buffer[kReadChunk];
        std::uint32_t done = 0;
        // A failed read appends nothing; a broken pipe shows in the next query.
        Pipe.Read(buffer, kReadChunk, &done);
        Pending.append(buffer, std::min(done, kReadChunk));
        extractContent();
      }
    }
    if (available == 0) {
      // Wakes for bytes, the peer's end, or in time to see the give-up
      // time and the stop event.
      Pipe.Wait(GiveUpAt != nullptr ? WaitBeforeGiveUp(*GiveUpAt, kIdleWaitMs) : kIdleWaitMs);
    }
  }
  return 0;
}
