// Framing on the pipe, as a hostile peer's bytes arrive in pieces of any
// size. The first input byte picks one of two checks:
//  - even: payloads taken from the input are escaped into frames, with stray
//    bytes between them, the stream is cut where the input says, and Extract
//    must give back exactly the payloads (an empty one is no frame);
//  - odd: the rest of the input is raw bytes, cut into pieces.
// Both compare Extract, fed piece by piece, with a plain reading of the whole
// stream at once, and check after every call that Pending holds no byte
// that can no longer belong to a frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "ipc/IPCMessage.h"
#include "ipc/PipeChannel.h"
#include "platform/Pipe.h"

namespace {

struct Outcome {
  std::vector<std::string> frames;
  std::string rest;  // what stays pending at the end
};

// The rules read off the whole stream: a frame closes at the first "]" that
// has a "[" before it and opens at the last "[" before that "]"; a frame
// that unescapes to nothing still counts unless it is "[]"; what follows the
// last "]" stays from its last "[" on.
Outcome Reference(const std::string& stream) {
  Outcome outcome;
  std::size_t from = 0;
  for (;;) {
    const std::size_t close = stream.find(']', from);
    if (close == std::string::npos) break;
    const std::size_t open = close == from ? std::string::npos : stream.rfind('[', close - 1);
    if (open != std::string::npos && open >= from && close > open + 1) {
      std::string content;
      Unescape(content, stream, static_cast<std::uint32_t>(open + 1),
               static_cast<std::uint32_t>(close - open - 1));
      outcome.frames.push_back(content);
    }
    from = close + 1;
  }
  const std::size_t open = stream.rfind('[');
  if (open != std::string::npos && open >= from) outcome.rest = stream.substr(open);
  return outcome;
}

// Pending after Extract found no frame: empty, or one open frame with no
// bracket after its "[".
void CheckPendingBounded(const std::string& pending) {
  if (pending.empty()) return;
  FUZZ_CHECK(pending[0] == '[');
  FUZZ_CHECK(pending.find_first_of("[]", 1) == std::string::npos);
}

struct Piece {
  std::size_t length;
  bool extractAfter;
};

Outcome Feed(const std::string& stream, const std::vector<Piece>& pieces) {
  PipeChannel channel{platform::PipeServer()};
  Outcome outcome;
  IPCMessage message;
  auto extractAll = [&] {
    while (channel.Extract(message)) outcome.frames.push_back(message.Bytes);
    FUZZ_CHECK(message.Bytes.empty());
    CheckPendingBounded(channel.Pending);
  };
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    if (at >= stream.size()) break;
    const std::size_t length = std::min(piece.length, stream.size() - at);
    channel.Pending.append(stream, at, length);
    at += length;
    if (piece.extractAfter) extractAll();
  }
  channel.Pending.append(stream, at, std::string::npos);
  extractAll();
  outcome.rest = channel.Pending;
  return outcome;
}

// A piece per byte: low 7 bits the length less one, the top bit set to hold
// the extraction back until a later piece.
std::vector<Piece> Pieces(const std::string& bytes) {
  std::vector<Piece> pieces;
  for (unsigned char b : bytes) pieces.push_back({1u + (b & 0x7Fu), (b & 0x80u) == 0});
  return pieces;
}

void CheckAgainstReference(const std::string& stream, const std::vector<Piece>& pieces,
                           Outcome* got) {
  *got = Feed(stream, pieces);
  const Outcome want = Reference(stream);
  FUZZ_CHECK(got->frames == want.frames);
  FUZZ_CHECK(got->rest == want.rest);
}

void RoundTrip(FuzzedDataProvider& input) {
  const int count = input.ConsumeIntegralInRange(0, 12);
  std::vector<std::string> payloads;
  std::string stream;
  for (int i = 0; i < count; ++i) {
    // Stray bytes between frames, without a "]" they cannot close anything.
    std::string stray = input.ConsumeRandomLengthString(16);
    for (char& c : stray)
      if (c == ']') c = 'x';
    stream += stray;
    payloads.push_back(input.ConsumeRandomLengthString(512));
    stream += '[';
    Escape(stream, payloads.back());
    stream += ']';
  }
  const std::vector<Piece> pieces = Pieces(input.ConsumeRemainingBytesAsString());
  Outcome got;
  CheckAgainstReference(stream, pieces, &got);
  std::vector<std::string> want;
  for (const std::string& payload : payloads)
    if (!payload.empty()) want.push_back(payload);
  FUZZ_CHECK(got.frames == want);
  FUZZ_CHECK(got.rest.empty());
}

void Garbage(const std::string& bytes) {
  // The pieces come from the stream itself, so no byte is spent on them.
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < bytes.size(); i += pieces.back().length) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    pieces.push_back({1u + b % 23u, b % 3u != 0});
  }
  Outcome got;
  CheckAgainstReference(bytes, pieces, &got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    FuzzedDataProvider input(data + 1, size - 1);
    RoundTrip(input);
  } else {
    Garbage(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  }
  return 0;
}
