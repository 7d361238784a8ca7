#include "ipc/PipeChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/DebugOutput.h"
#include "platform/Errors.h"
#include "platform/Thread.h"

namespace {

constexpr std::uint32_t kReadChunk = 1024;
// The longest a reader sleeps without news, so an idle session wakes at
// most five times a second.
constexpr std::uint32_t kIdleWaitMs = 200;
constexpr std::uint32_t kFullPipeSleepMs = 1;
constexpr std::uint64_t kNoProgressLimitMs = 2000;
// Wine's non-blocking pipe write takes all or nothing, so a frame larger
// than the pipe's free buffer is refused whole for ever; after a refusal the
// frame is offered in pieces that fit.
constexpr std::uint32_t kWritePiece = 4096;

std::u16string Widen(const char* text) {
  std::u16string wide;
  while (*text != '\0') wide.push_back(static_cast<unsigned char>(*text++));
  return wide;
}

std::string BuildFrame(const std::string& content) {
  std::string frame;
  frame.reserve(content.size() + content.size() / 64 + 2);
  frame.push_back('[');
  Escape(frame, content);
  frame.push_back(']');
  return frame;
}

}  // namespace

namespace {

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// 0x80 in each byte of `word` that equals `byte`, 0 elsewhere (exact, no
// carries between bytes).
inline std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  const std::uint64_t v = word ^ (kOnes * byte);
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

inline std::uint64_t SpecialBytes(std::uint64_t word) {
  return BytesEqual(word, '[') | BytesEqual(word, '\\') | BytesEqual(word, ']');
}

inline int PopCount(std::uint64_t x) {
  int n = 0;
  for (; x != 0; x &= x - 1) ++n;
  return n;
}

inline char* EscapeByte(char c, char* p) {
  switch (c) {
    case '\\':
      *p++ = '\\';
      *p++ = '\\';
      break;
    case '[':
      *p++ = '\\';
      *p++ = 'L';
      break;
    case ']':
      *p++ = '\\';
      *p++ = 'R';
      break;
    default:
      *p++ = c;
      break;
  }
  return p;
}

}  // namespace

// Eight bytes at a time: a word without special bytes is copied whole. The
// output is sized exactly by a first counting pass.
void Escape(std::string& out, const std::string& in) {
  const char* src = in.data();
  const std::size_t n = in.size();
  const std::size_t words = n / 8;
  std::size_t specials = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, src + 8 * w, 8);
    const std::uint64_t hits = SpecialBytes(word);
    if (hits != 0) specials += PopCount(hits);
  }
  for (std::size_t i = 8 * words; i < n; ++i) {
    specials += (src[i] == '\\') + (src[i] == '[') + (src[i] == ']');
  }
  const std::size_t at = out.size();
  out.resize(at + n + specials);
  char* p = &out[at];
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, src + 8 * w, 8);
    if (SpecialBytes(word) == 0) {
      std::memcpy(p, &word, 8);
      p += 8;
    } else {
      for (int k = 0; k < 8; ++k) p = EscapeByte(src[8 * w + k], p);
    }
  }
  for (std::size_t i = 8 * words; i < n; ++i) p = EscapeByte(src[i], p);
}

void Unescape(std::string& out, const std::string& in, std::uint32_t start, std::uint32_t count) {
  const std::size_t begin = std::min<std::size_t>(start, in.size());
  const std::size_t end = begin + std::min<std::size_t>(count, in.size() - begin);
  const char* p = in.data();
  out.reserve(out.size() + (end - begin));
  std::size_t i = begin;
  while (i < end) {
    const void* slash = std::memchr(p + i, '\\', end - i);
    const std::size_t stop = slash != nullptr ? static_cast<const char*>(slash) - p : end;
    out.append(p + i, stop - i);
    i = stop;
    if (i >= end) break;
    if (i + 1 < end) {
      switch (p[i + 1]) {
        case '\\':
          out.push_back('\\');
          break;
        case 'L':
          out.push_back('[');
          break;
        case 'R':
          out.push_back(']');
          break;
        default:
          break;  // an invalid pair is dropped whole
      }
      i += 2;
    } else {
      i += 1;  // a trailing lone backslash
    }
  }
}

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
  std::string content;
  IPCParam(IPCTriple{}).Encode(content);
  if (params != nullptr) {
    for (int i = 0; i < 3; ++i) params[i].Encode(content);
  }
  const std::string frame = BuildFrame(content);
  return WriteAll(Pipe, frame.data(), static_cast<std::uint32_t>(frame.size()));
}

std::uint32_t PipeChannel::SendReply(IPCParam reply) {
  std::lock_guard<std::recursive_mutex> hold(Lock);
  std::string content;
  reply.Encode(content);
  const std::string frame = BuildFrame(content);
  return WriteAll(Pipe, frame.data(), static_cast<std::uint32_t>(frame.size()));
}

void PipeChannel::DropPending(std::size_t count) {
  Pending.erase(0, count);
  scanned_ = 0;
  open_ = std::string::npos;
}

bool PipeChannel::Extract(IPCMessage& message) {
  std::lock_guard<std::recursive_mutex> hold(Lock);
  message.Bytes.clear();
  if (scanned_ > Pending.size() || (open_ != std::string::npos && open_ >= scanned_)) {
    scanned_ = 0;
    open_ = std::string::npos;
  }
  for (;;) {
    const char* p = Pending.data();
    const std::size_t size = Pending.size();
    // The frame closes at the first "]" that has a "[" before it and opens
    // at the last "[" before that "]".
    const void* hit = std::memchr(p + scanned_, ']', size - scanned_);
    const std::size_t close = hit != nullptr ? static_cast<const char*>(hit) - p : size;
    for (std::size_t i = scanned_; i < close;) {
      const void* bracket = std::memchr(p + i, '[', close - i);
      if (bracket == nullptr) break;
      open_ = static_cast<const char*>(bracket) - p;
      i = open_ + 1;
    }
    if (close == size) {
      // No frame yet. Nothing before the last "[" can belong to one.
      if (open_ == std::string::npos) {
        DropPending(size);
      } else {
        if (open_ > 0) {
          Pending.erase(0, open_);
          open_ = 0;
        }
        scanned_ = Pending.size();
        if (Pending.size() > kMaxOpenFrame) DropPending(Pending.size());
      }
      return false;
    }
    if (open_ == std::string::npos) {
      DropPending(close + 1);  // a "]" with no "[" before it
      continue;
    }
    const std::size_t start = open_ + 1;
    const std::size_t length = close - start;
    if (length == 0) {
      DropPending(close + 1);  // "[]" carries nothing
      continue;
    }
    Unescape(message.Bytes, Pending, static_cast<std::uint32_t>(start),
             static_cast<std::uint32_t>(length));
    DropPending(close + 1);
    message.Decode();
    return true;
  }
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
