// Codec and framing throughput, each beside memcpy of the same bytes so a
// figure reads as a fraction of memory bandwidth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "ipc/PipeChannel.h"

namespace {

constexpr std::size_t kMiB = 1u << 20;

const std::string& RandomBytes() {
  static const std::string bytes = [] {
    std::mt19937 random(1);
    std::string s(kMiB, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
  }();
  return bytes;
}

std::string Content(const std::vector<IPCParam>& params) {
  std::string content;
  IPCParam(IPCTriple{}).Encode(content);
  for (const auto& p : params) p.Encode(content);
  return content;
}

// The content of typical messages: a command with its JSON payload and the
// player's frame and status announcements.
const std::vector<std::string>& SmallMessages() {
  static const std::vector<std::string> messages = {
      Content({IPCParam(1004), IPCParam("SetVolume"), IPCParam("{\"volume\":0.5}")}),
      Content({IPCParam(1004), IPCParam("Seek"), IPCParam("{\"position\":125.25}")}),
      Content({IPCParam(1003), IPCParam(1920), IPCParam(1080)}),
      Content({IPCParam(1005), IPCParam(0), IPCParam("")}),
      Content({IPCParam(1006), IPCParam("{\"event\":\"progress\",\"position\":12.5}"),
               IPCParam("")}),
  };
  return messages;
}

// Small messages back to back until about 1 MiB: their contents, and the
// same as escaped frames.
struct Stream {
  std::vector<std::string> contents;
  std::string frames;
  std::size_t contentBytes = 0;
};

const Stream& SmallStream() {
  static const Stream stream = [] {
    Stream s;
    for (std::size_t i = 0; s.frames.size() < kMiB; ++i) {
      const std::string& content = SmallMessages()[i % SmallMessages().size()];
      s.contents.push_back(content);
      s.contentBytes += content.size();
      s.frames += '[';
      Escape(s.frames, content);
      s.frames += ']';
    }
    return s;
  }();
  return stream;
}

// A message carrying 1 MiB of random bytes (no NUL, which would end the
// String) in one String: what a large frame holds.
const std::string& LargeContent() {
  static const std::string content = [] {
    std::string text = RandomBytes();
    for (char& c : text) c = c == '\0' ? 'z' : c;
    return Content({IPCParam(1004), IPCParam(text.c_str()), IPCParam("")});
  }();
  return content;
}

std::string Escaped(const std::string& in) {
  std::string out;
  Escape(out, in);
  return out;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& in = RandomBytes();
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(&out[0], in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Memcpy);

void BM_EscapeRandom(benchmark::State& state) {
  const std::string& in = RandomBytes();
  std::string out;
  out.reserve(2 * in.size());
  for (auto _ : state) {
    out.clear();
    Escape(out, in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_EscapeRandom);

void BM_EscapeSmallMessages(benchmark::State& state) {
  const Stream& stream = SmallStream();
  std::string out;
  out.reserve(2 * stream.frames.size());
  for (auto _ : state) {
    out.clear();
    for (const auto& content : stream.contents) Escape(out, content);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.contentBytes));
}
BENCHMARK(BM_EscapeSmallMessages);

// Escaped random bytes: about one byte in 85 is an escape pair.
void BM_UnescapeRandom(benchmark::State& state) {
  const std::string escaped = Escaped(RandomBytes());
  std::string out;
  out.reserve(escaped.size());
  for (auto _ : state) {
    out.clear();
    Unescape(out, escaped, 0, static_cast<std::uint32_t>(escaped.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * escaped.size()));
}
BENCHMARK(BM_UnescapeRandom);

// A whole 1 MiB frame already in Pending, taken out at once: scan,
// unescape and decode.
void BM_ExtractLargeFrame(benchmark::State& state) {
  const std::string frame = "[" + Escaped(LargeContent()) + "]";
  PipeChannel channel{platform::PipeServer()};
  IPCMessage message;
  for (auto _ : state) {
    state.PauseTiming();
    channel.Pending = frame;
    state.ResumeTiming();
    if (!channel.Extract(message)) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(message.Bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ExtractLargeFrame);

// About 1 MiB of small frames arriving in the reader's 1024-byte reads, each
// read followed by extraction of every frame it completed.
void BM_ExtractSmallFrames(benchmark::State& state) {
  const std::string& frames = SmallStream().frames;
  PipeChannel channel{platform::PipeServer()};
  IPCMessage message;
  std::size_t taken = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < frames.size(); at += 1024) {
      channel.Pending.append(frames, at, 1024);
      while (channel.Extract(message)) ++taken;
    }
  }
  benchmark::DoNotOptimize(taken);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(taken));
}
BENCHMARK(BM_ExtractSmallFrames);

// One large frame arriving in 1024-byte appends with Extract after each:
// time per byte stays flat as the frame grows, because Extract only scans
// what is new.
void BM_ExtractChunkedLargeFrame(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  std::string text;
  while (text.size() < size) text += RandomBytes();
  text.resize(size);
  for (char& c : text) c = c == '\0' ? 'z' : c;
  const std::string frame =
      "[" + Escaped(Content({IPCParam(1004), IPCParam(text.c_str()), IPCParam("")})) + "]";
  PipeChannel channel{platform::PipeServer()};
  IPCMessage message;
  for (auto _ : state) {
    for (std::size_t at = 0; at < frame.size(); at += 1024) {
      channel.Pending.append(frame, at, 1024);
      channel.Extract(message);
    }
    if (message.Bytes.empty()) state.SkipWithError("no frame");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  state.SetComplexityN(static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_ExtractChunkedLargeFrame)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)
    ->Complexity(benchmark::oN);

void BM_DecodeSmallMessages(benchmark::State& state) {
  const Stream& stream = SmallStream();
  IPCMessage message;
  for (auto _ : state) {
    for (const auto& content : stream.contents) {
      message.Bytes = content;
      message.Decode();
      benchmark::DoNotOptimize(message.Params.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.contentBytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.contents.size()));
}
BENCHMARK(BM_DecodeSmallMessages);

void BM_DecodeLargeString(benchmark::State& state) {
  IPCMessage message;
  const std::string& content = LargeContent();
  for (auto _ : state) {
    message.Bytes = content;
    message.Decode();
    benchmark::DoNotOptimize(message.Params.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_DecodeLargeString);

}  // namespace

BENCHMARK_MAIN();
