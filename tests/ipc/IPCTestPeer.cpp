// The peer side of the cross-process IPC tests: a pipe client driven by its
// command line, "ipc-peer <ipc name> <step> <step> ...". It reports what it received
// by sending it back to the server as messages on the receive pipe.
//
// Steps:
//   connect-c, connect-s   connect the send / receive pipe of <ipc name>
//   send:F:I:V             a message with Flags F, MessageId I and one Int V
//   frames:N               N messages (ids 1..N, Int i) in a single write
//   split                  one message written in two pieces, 300 ms apart
//   raw:TEXT               TEXT as it stands
//   reply                  read one raw frame from the receive pipe and send
//                          it back as message 99 holding one String
//   echo-c:N               read N raw bytes from the send pipe, send them
//                          back as message 98 holding one String
//   big-c                  read one frame from the send pipe, decode it, send
//                          back message 97: size and hash of its first String
//   hold                   wait (at most 20 s) until the server closes
// Exit code 0, or 2 + the index of the step that failed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ipc/FrameExtractor.h"
#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "ipc/Wire.h"
#include "platform/Pipe.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/ipc/IPCTestShared.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type at = 0;
  for (;;) {
    const auto next = text.find(separator, at);
    parts.push_back(text.substr(at, next - at));
    if (next == std::string::npos) return parts;
    at = next + 1;
  }
}

bool ReadExactly(platform::PipeClient& pipe, std::string& out, std::size_t count) {
  char buffer[4096];
  while (out.size() < count) {
    std::uint32_t done = 0;
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(sizeof buffer, count - out.size()));
    if (pipe.Read(buffer, want, &done) != 0 || done == 0) return false;
    out.append(buffer, done);
  }
  return true;
}

// Reads byte by byte up to and including the first "]": the reply or message
// frame the server wrote, and nothing of what follows it.
bool ReadFrame(platform::PipeClient& pipe, std::string& out) {
  for (;;) {
    char c = 0;
    std::uint32_t done = 0;
    if (pipe.Read(&c, 1, &done) != 0 || done != 1) return false;
    out.push_back(c);
    if (c == ']') return true;
  }
}

// Large frames: polls and reads only what is there, as a reader of a
// non-blocking pipe does, so no read is ever pending while the server
// writes. Wine hands a write straight to a pending read whatever its size,
// but puts it in the pipe's buffer only when it fits whole.
bool ReadLargeFrame(platform::PipeClient& pipe, std::string& out) {
  char buffer[65536];
  while (out.empty() || out.back() != ']') {
    std::uint32_t available = 0;
    if (pipe.Peek(&available) != 0) return false;
    if (available == 0) {
      platform::SleepMs(1);
      continue;
    }
    std::uint32_t done = 0;
    const std::uint32_t want = std::min<std::uint32_t>(available, sizeof buffer);
    if (pipe.Read(buffer, want, &done) != 0 || done == 0) return false;
    out.append(buffer, done);
  }
  return true;
}

bool Step(const std::string& name, const std::string& step, platform::PipeClient& sendPipe,
          platform::PipeClient& receivePipe) {
  const std::vector<std::string> parts = Split(step, ':');
  const std::string& verb = parts[0];
  std::uint32_t error = 0;
  if (verb == "connect-c" || verb == "connect-s") {
    const std::u16string ipcName = platform::Utf8ToUtf16(name);
    const std::u16string pipeName =
        verb == "connect-c" ? CommandPipeName(ipcName) : MessagePipeName(ipcName);
    platform::PipeClient& pipe = verb == "connect-c" ? sendPipe : receivePipe;
    pipe = platform::PipeClient::Connect(pipeName.c_str(), &error);
    return static_cast<bool>(pipe);
  }
  if (verb == "send" && parts.size() == 4) {
    const std::string frame = EncodeMessage({IPCParam(std::atoi(parts[3].c_str()))},
                                            std::atoi(parts[1].c_str()), std::atoi(parts[2].c_str()));
    return receivePipe.Write(frame.data(), static_cast<std::uint32_t>(frame.size())) == 0;
  }
  if (verb == "frames" && parts.size() == 2) {
    std::string frames;
    for (int i = 1; i <= std::atoi(parts[1].c_str()); ++i) frames += EncodeMessage({IPCParam(i)}, 0, i);
    return receivePipe.Write(frames.data(), static_cast<std::uint32_t>(frames.size())) == 0;
  }
  if (verb == "split") {
    const std::string frame = EncodeMessage({IPCParam(SplitPayload().c_str())}, 0, 7);
    const std::size_t half = frame.size() / 2;
    if (receivePipe.Write(frame.data(), static_cast<std::uint32_t>(half)) != 0) return false;
    platform::SleepMs(300);
    return receivePipe.Write(frame.data() + half,
                             static_cast<std::uint32_t>(frame.size() - half)) == 0;
  }
  if (verb == "raw" && parts.size() >= 2) {
    const std::string text = step.substr(4);
    return receivePipe.Write(text.data(), static_cast<std::uint32_t>(text.size())) == 0;
  }
  if (verb == "reply") {
    std::string frame;
    if (!ReadFrame(receivePipe, frame)) return false;
    const std::string out = EncodeMessage({IPCParam(Hex(frame).c_str())}, 0, kReplyEchoId);
    return receivePipe.Write(out.data(), static_cast<std::uint32_t>(out.size())) == 0;
  }
  if (verb == "echo-c" && parts.size() == 2) {
    std::string bytes;
    if (!ReadExactly(sendPipe, bytes, static_cast<std::size_t>(std::atoi(parts[1].c_str())))) {
      return false;
    }
    const std::string out = EncodeMessage({IPCParam(Hex(bytes).c_str())}, 0, kRawEchoId);
    return receivePipe.Write(out.data(), static_cast<std::uint32_t>(out.size())) == 0;
  }
  if (verb == "big-c") {
    std::string frame;
    IPCMessage message;
    if (!ReadLargeFrame(sendPipe, frame) || !FrameExtractor().Extract(frame, message.Bytes)) return false;
    message.Decode();
    if (message.Params.empty()) return false;
    const std::string& text = message.Params[0].AsString();
    const std::string out = EncodeMessage({IPCParam(static_cast<std::int32_t>(text.size())),
                                           IPCParam(static_cast<std::int32_t>(Fnv1a(text)))},
                                          0, kBigEchoId);
    return receivePipe.Write(out.data(), static_cast<std::uint32_t>(out.size())) == 0;
  }
  if (verb == "hold") {
    platform::PipeClient& pipe = sendPipe ? sendPipe : receivePipe;
    for (int waited = 0; waited < 20000; waited += 20) {
      std::uint32_t available = 0;
      if (pipe.Peek(&available) != 0) return true;
      platform::SleepMs(20);
    }
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The line starts with kPeerMarker. Windows hands it over as argv[0],
  // POSIX puts the executable's path in front of it.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    if (!args.empty() || argv[i] == kPeerMarker) args.push_back(argv[i]);
  }
  if (args.size() < 3) return 1;
  args.erase(args.begin());
  platform::PipeClient sendPipe;
  platform::PipeClient receivePipe;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!Step(args[0], args[i], sendPipe, receivePipe)) return static_cast<int>(2 + i);
  }
  return 0;
}
