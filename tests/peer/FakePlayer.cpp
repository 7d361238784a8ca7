// A scripted stand-in for the player process. The tests install it beside
// the library under both player names, so the library launches it like a
// real player. The open document is its script:
//
//   {"script": [{"op": "connect"}, {"op": "announce"},
//               {"op": "frame", "width": 4, "height": 2, "seed": 1}, ...]}
//
// given directly (SendCommand("Play", json)), as the URL of PlayVideoUrl, or
// as the "script" member of PlayFile's info. Every command the library sends
// is echoed back as the text event "cmd:<name>|<payload>", so a test sees
// through OnTextEvent what crossed the wire. After the script it waits for
// "Stop" (or the pipes to break) and exits 0.
//
// Some ops play a hostile player: they shrink or scribble over its shared
// objects (shrinkmap, shrinkevent, scribble), stop reading commands
// (noread), flood the message pipe (flood, bigparams, statusburst), name
// objects that are not its own (announcenames), outstay its session
// (ignorestop, linger) or leave its names behind (nocleanup).
#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Event.h"
#include "platform/ModulePath.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "playerapp/FrameHandshake.h"
#include "playerapp/FrameWriter.h"
#include "playerapp/PlayerArguments.h"
#include "playerapp/PlayerConnection.h"
#include "ipc/Wire.h"
#include "tests/peer/FakePlayerPattern.h"
#include "tests/support/Wait.h"

namespace {


int savedArgc = 0;
char** savedArgv = nullptr;
PlayerArguments args;
PlayerConnection connection;
std::unique_ptr<FrameWriter> frames;
FrameHandshake handshake;  // made by {"op":"announce","signals":1}
std::thread reader;
std::atomic<bool> stopReader{false};
std::atomic<bool> sawStop{false};
std::atomic<bool> commandPipeBroken{false};
std::atomic<bool> obeyStop{true};  // "ignorestop" clears it
bool cleanUp = true;                // "nocleanup" clears it
platform::NamedEvent aliveEvent;    // see "pid"
std::mutex seenLock;
std::FILE* logFile = nullptr;  // optional side channel for the tests

void Log(const std::string& line) {
  std::lock_guard<std::mutex> guard(seenLock);
  if (logFile == nullptr) return;
  std::fprintf(logFile, "%s\n", line.c_str());
  std::fflush(logFile);
}

std::vector<std::string> seenCommands;
std::string logPath;

int Int(const cJSON* op, const char* name, int fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(op, name);
  return cJSON_IsNumber(item) ? item->valueint : fallback;
}

std::string Str(const cJSON* op, const char* name, const char* fallback = "") {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(op, name);
  return cJSON_IsString(item) ? item->valuestring : fallback;
}

void SendText(const std::string& text) {
  Log("sent:" + text);
  connection.SendText(text);
}

void HandleCommand(const std::string& name, const std::string& payload) {
  {
    std::lock_guard<std::mutex> guard(seenLock);
    seenCommands.push_back(name);
  }
  // Benchmarks: the time a "Ping" arrived, against the host's send time
  // in its payload.
  if (name == "Ping") SendText("pong:" + payload + "|" + std::to_string(platform::MonotonicUs()));
  Log("got:" + name + "|" + payload);
  SendText("cmd:" + name + "|" + payload);
  if (name == "Stop" && obeyStop) sawStop = true;
}

void ReaderLoop() {
  const bool broken = connection.ReadCommands(stopReader, 50, HandleCommand, [](const IPCMessage& message) {
    SendText("cmd?:" + std::to_string(message.Params.size()));
  });
  if (broken) commandPipeBroken = true;
}

void StopReader() {
  stopReader = true;
  if (reader.joinable()) reader.join();
}

std::size_t CountCommand(const std::string& name) {
  std::lock_guard<std::mutex> guard(seenLock);
  std::size_t n = 0;
  for (const auto& seen : seenCommands) n += seen == name;
  return n;
}

bool SeenCommand(const std::string& name) {
  std::lock_guard<std::mutex> guard(seenLock);
  for (const auto& seen : seenCommands)
    if (seen == name) return true;
  return false;
}

using support::WaitUntil;

std::vector<IPCParam> ParamsOf(const cJSON* list) {
  std::vector<IPCParam> params;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, list) {
    IPCParam param;
    if (const cJSON* v = cJSON_GetObjectItemCaseSensitive(item, "int")) {
      param = IPCParam(static_cast<std::int32_t>(v->valuedouble));
    } else if (const cJSON* s = cJSON_GetObjectItemCaseSensitive(item, "str")) {
      param.SetString(cJSON_IsString(s) ? s->valuestring : "");
    } else if (const cJSON* w = cJSON_GetObjectItemCaseSensitive(item, "wstr")) {
      param.SetWString(platform::Utf8ToUtf16(std::string(cJSON_IsString(w) ? w->valuestring : "")).c_str());
    }
    params.push_back(param);
  }
  return params;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return bytes;
}

void Report() {
  SendText("videoinfo:" + args.videoInfo);
  SendText("initstatus:" + args.initStatus);
  SendText("cmdline:" + platform::Utf16ToUtf8(platform::ProcessCommandLine(savedArgc, savedArgv)));
  const std::string self = platform::Utf16ToUtf8(platform::ExecutablePath());
  SendText("exe:" + self.substr(self.find_last_of("\\/") + 1));
}

bool LogHasLine(const std::string& line) {
  std::FILE* in = std::fopen(logPath.c_str(), "r");
  if (in == nullptr) return false;
  char buffer[4096];
  bool found = false;
  while (!found && std::fgets(buffer, sizeof buffer, in) != nullptr) {
    std::string l = buffer;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    found = l == line;
  }
  std::fclose(in);
  return found;
}

// Benchmarks: frames whose record holds the sequence number and the write
// time, so the host measures latency, loss and repeats; the first 16 pixel
// bytes repeat the number and a MonotonicUs() stamp (64-bit little-endian)
// for hosts that read the pixels only.
// "fps" paces them (0: as fast as the lock comes), "count" and "ms" bound the
// stream (0: no bound; one of them must be given), "request" sends each 1003
// as a request and waits for its reply before the next write, "signals" sets
// the frame events of an announce with "signals" instead (after a sync; the
// text "signals:off" when the library did not take them) and waits for the
// copy before the next write, "fill" 0 leaves
// the pixels after the stamp unwritten. Ends with the text "stream:end:<sent>".
void StreamFrames(const cJSON* op) {
  using Clock = std::chrono::steady_clock;
  const int width = Int(op, "width", 640), height = Int(op, "height", 360);
  const int fps = Int(op, "fps", 0), count = Int(op, "count", 0), ms = Int(op, "ms", 0);
  const bool request = Int(op, "request", 0) != 0, fill = Int(op, "fill", 1) != 0;
  const bool signals = Int(op, "signals", 0) != 0 && (handshake.On() || handshake.Confirm());
  if (Int(op, "signals", 0) != 0 && !signals) SendText("signals:off");
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (!frames || (count <= 0 && ms <= 0) || bytes < 16) {
    SendText("stream:end:0");
    return;
  }
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::milliseconds(ms > 0 ? ms : 24 * 3600 * 1000);
  const Clock::duration period =
      fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps
              : Clock::duration::zero();
  Clock::time_point next = start;
  std::uint64_t sent = 0;
  while (!sawStop && !commandPipeBroken && (count <= 0 || sent < static_cast<std::uint64_t>(count)) &&
         Clock::now() < end) {
    if (fps > 0) {
      std::this_thread::sleep_until(next);
      next += period;
    }
    const std::uint64_t seq = sent;
    FrameRecord record = NewFrameRecord();
    record.sequence = static_cast<std::int64_t>(seq);
    record.flags = FrameFlagKey;
    const bool written = frames->Write(width, height, [&](unsigned char* pixels) {
      if (fill) std::memset(pixels, static_cast<int>(seq & 0xff), bytes);
      const std::uint64_t stamp = platform::MonotonicUs();
      for (int i = 0; i < 8; ++i) {
        pixels[i] = static_cast<unsigned char>(seq >> (8 * i));
        pixels[8 + i] = static_cast<unsigned char>(stamp >> (8 * i));
      }
    }, 1000, &record);
    if (!written) continue;  // the lock did not come within its bound
    ++sent;
    if (signals) {
      handshake.Written();
      if (!handshake.Taken(PlayerConnection::kReplyWaitMs)) break;
    } else if (request) {
      connection.Send({IPCParam(MsgFrameReady)}, FlagRequest);
      IPCParam reply;
      if (connection.ReadReply(reply, PlayerConnection::kReplyWaitMs) != PlayerConnection::ReadResult::Message) break;
    } else {
      connection.Send({IPCParam(MsgFrameReady)});
    }
    // A late frame does not pull the next one closer than half a period: a
    // plain 1003 leaves the host no other time to copy (the first frame is
    // slow to write, as the block's pages are touched for the first time).
    if (fps > 0) next = std::max(next, Clock::now() + period / 2);
  }
  SendText("stream:end:" + std::to_string(sent));
}

// Benchmarks: "count" text events "tev:<n>|<MonotonicUs() at sending>",
// "gap" ms apart.
void StreamTexts(const cJSON* op) {
  const int count = Int(op, "count", 1), gap = Int(op, "gap", 0);
  for (int i = 0; i < count && !sawStop && !commandPipeBroken; ++i) {
    if (gap > 0 && i > 0) platform::SleepMs(static_cast<std::uint32_t>(gap));
    SendText("tev:" + std::to_string(i) + "|" + std::to_string(platform::MonotonicUs()));
  }
}

void ExitNow(int code) {
  Log("exiting:" + std::to_string(code));
  StopReader();
  // The creator removes the names it made; a player other than ours may not.
  if (cleanUp) frames.reset();
  std::fflush(nullptr);
  std::_Exit(code);
}

// Sets the file that stands for one of its named objects to `size` bytes;
// the report names the op, e.g. "shrinkmap:done".
std::string Shrink(platform::NamedObjectKind kind, const std::u16string& name, std::uintmax_t size) {
  const std::string file = platform::NamedObjectFile(kind, name.c_str());
  if (file.empty()) return "unsupported";  // a Windows section cannot shrink
  std::error_code ec;
  std::filesystem::resize_file(file, size, ec);
  return ec ? "failed:" + ec.message() : "done";
}

// Overwrites every byte of the file that stands for a named object.
std::string Scribble(platform::NamedObjectKind kind, const std::u16string& name, unsigned char byte) {
  const std::string file = platform::NamedObjectFile(kind, name.c_str());
  if (file.empty()) return "unsupported";
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return "failed:" + ec.message();
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  const std::string bytes(static_cast<std::size_t>(size), static_cast<char>(byte));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return out ? "done" : "failed:write";
}

// One message frame of about `bytes` bytes: a header, then nothing but
// 4-byte type codes that no decoder knows. "Z" needs no escape, so the frame
// on the wire is as long as its content.
std::string BigFrame(std::size_t bytes) {
  std::string content;
  IPCParam(IPCTriple{0, 0, 0}).Encode(content);
  content.append(bytes > content.size() ? (bytes - content.size()) / 4 * 4 : 0, 'Z');
  return EncodeFrame(content);
}

// The script's operations, run on the main thread in the script's order;
// `op` is the operation's object in the script.

void OpConnect(const cJSON* op) {
  const std::string pipes = Str(op, "pipes", "both");
  const bool message = pipes == "both" || pipes == "message";
  const bool command = pipes == "both" || pipes == "command";
  std::uint32_t error = 0;
  if (!connection.Connect(args.ipcName, message, command, 5000, &error)) ExitNow(3);
  if (command) reader = std::thread(ReaderLoop);
}

void OpRunEvent(const cJSON* op) {
  std::uint32_t error = 0;
  auto event = platform::NamedEvent::CreateOrOpen(RunEventName(args.ipcName).c_str(), true, false, &error);
  const bool set = event && event.Wait(static_cast<std::uint32_t>(Int(op, "timeout", 2000)));
  SendText(set ? "runevent:set" : "runevent:unset");
}

void OpCreate(const cJSON*) {
  frames = std::make_unique<FrameWriter>();
  std::uint32_t error = 0;
  if (!frames->Create(args.ipcName, &error)) SendText("create:failed:" + std::to_string(error));
}

void OpAnnounce(const cJSON* op) {
  if (!frames) OpCreate(op);
  if (Int(op, "signals", 0) != 0 && !handshake.Create(args.ipcName)) SendText("signals:failed");
  frames->Announce(connection);
}

// Every frame carries a record, numbered from 0 in the session, 25 frames a
// second (pts = sequence * 40 ms) unless "pts" (microseconds) is given;
// "serial" sets the seek serial from this frame on and marks the frame a
// discontinuity. "record" spoils it: "none" writes none (zeros), "magic",
// "version" and "size" (huge) spoil one field of a good record, "random"
// fills the record's room with bytes from "seed".
std::int64_t recordSequence = 0;
std::uint32_t recordSerial = 0;

constexpr std::int64_t kFakeFrameUs = 40000;

FrameRecord NextRecord(const cJSON* op, int i) {
  FrameRecord record = NewFrameRecord();
  record.sequence = recordSequence++;
  const cJSON* pts = cJSON_GetObjectItemCaseSensitive(op, "pts");
  record.presentationUs = cJSON_IsNumber(pts) ? static_cast<std::int64_t>(pts->valuedouble) + i * kFakeFrameUs
                                              : record.sequence * kFakeFrameUs;
  record.durationUs = kFakeFrameUs;
  record.flags = FrameFlagKey;
  const cJSON* serial = cJSON_GetObjectItemCaseSensitive(op, "serial");
  if (i == 0 && cJSON_IsNumber(serial)) {
    recordSerial = static_cast<std::uint32_t>(serial->valueint);
    record.flags |= FrameFlagDiscontinuity;
  }
  record.seekSerial = recordSerial;
  const std::string spoil = Str(op, "record");
  if (spoil == "magic") record.magic ^= 0x01000000u;
  if (spoil == "version") record.version = kFrameRecordVersion + 1;
  if (spoil == "size") record.size = 0xFFFFFFF0u;
  return record;
}

void OpFrame(const cJSON* op) {
  const int width = Int(op, "width", 4), height = Int(op, "height", 2);
  const int count = Int(op, "count", 1), gap = Int(op, "gap", 0);
  const bool headerOnly = Int(op, "headeronly", 0) != 0;
  const std::string spoil = Str(op, "record");
  for (int i = 0; i < count && !sawStop; ++i) {
    const int seed = Int(op, "seed", 0) + i;
    FrameRecord record = NextRecord(op, i);
    const cJSON* at = cJSON_GetObjectItemCaseSensitive(op, "at");
    if (at != nullptr) {
      // Pixels where the record says ("second": the second place), which
      // need not lie inside the block.
      const std::size_t offset = cJSON_IsString(at) ? FrameSecondPlace(width, height)
                                                    : static_cast<std::size_t>(at->valuedouble);
      record.pixelOffset = static_cast<std::uint32_t>(offset);
      frames->Fill(width, height, offset, [&](unsigned char* pixels) { FillPattern(pixels, width, height, seed); });
      if (!frames->WriteHeader(width, height) ||
          !frames->WriteRecordBytes(reinterpret_cast<const unsigned char*>(&record), sizeof record))
        SendText("frame:not-written");
      connection.Send({IPCParam(MsgFrameReady)});
      if (Int(op, "sync", 0) != 0) connection.Sync();
      continue;
    }
    const bool written =
        headerOnly ? frames->WriteHeader(width, height)
                   : frames->Write(width, height, [&](unsigned char* pixels) {
                       FillPattern(pixels, width, height, seed);
                     }, 1000, spoil == "none" || spoil == "random" ? nullptr : &record);
    if (written && spoil == "random") {
      std::vector<unsigned char> bytes(FrameRecordRoom);
      std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
      for (unsigned char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
      }
      frames->WriteRecordBytes(bytes.data(), bytes.size());
    }
    if (!written) SendText("frame:not-written");
    connection.Send({IPCParam(MsgFrameReady)});
    // The reply to a request means the library has handled the frame, so
    // the next write cannot overtake it.
    if (Int(op, "sync", 0) != 0) connection.Sync();
    if (gap > 0) platform::SleepMs(static_cast<std::uint32_t>(gap));
  }
}

void OpWaitLog(const cJSON* op) {
  // The test writes into the same log to tell the fake that it is ready.
  const std::string line = Str(op, "text");
  if (!WaitUntil([&] { return LogHasLine(line); }, static_cast<std::uint32_t>(Int(op, "timeout", 5000))))
    SendText("waitlog:timeout:" + line);
}

void OpServe(const cJSON* op) {
  // One frame for every "Frame" command, until "Stop": lets a host time
  // the whole way of a frame.
  const int width = Int(op, "width", 4), height = Int(op, "height", 2);
  std::size_t served = 0;
  while (!sawStop && !commandPipeBroken) {
    if (CountCommand("Frame") <= served) {
      platform::SleepMs(1);
      continue;
    }
    const int seed = static_cast<int>(served++ % 256);
    FrameRecord record = NextRecord(op, 1);
    frames->Write(width, height, [&](unsigned char* pixels) { FillPattern(pixels, width, height, seed); },
                  1000, &record);
    connection.Send({IPCParam(MsgFrameReady)});
  }
}

void OpHold(const cJSON* op) {
  // Holds the frame lock while announcing frames: they must be lost.
  // With "keep" the lock is never given back.
  if (frames && frames->Lock().Wait(1000)) {
    for (int i = 0; i < Int(op, "ready", 0); ++i) connection.Send({IPCParam(MsgFrameReady)});
    platform::SleepMs(static_cast<std::uint32_t>(Int(op, "ms", 100)));
    if (Int(op, "keep", 0) == 0) frames->Lock().Set();
  }
}

void OpSend(const cJSON* op) {
  connection.Send(ParamsOf(cJSON_GetObjectItemCaseSensitive(op, "params")), Int(op, "flags", 0),
                  Int(op, "id", 0));
  if (Int(op, "reply", 0) != 0) {
    IPCParam reply;
    const auto got = connection.ReadReply(reply, PlayerConnection::kReplyWaitMs);
    std::string text = "reply:";
    if (got != PlayerConnection::ReadResult::Message) {
      text += "none";
    } else if (reply.Type() == IPCParamType::Int) {
      text += "int:" + std::to_string(reply.AsInt());
    } else {
      text += "type:" + std::to_string(static_cast<int>(reply.Type()));
    }
    SendText(text);
  }
}

void OpRaw(const cJSON* op) {
  connection.SendRaw(op != nullptr && cJSON_GetObjectItemCaseSensitive(op, "hex")
                         ? FromHex(Str(op, "hex"))
                         : Str(op, "text"));
}

void OpPid(const cJSON*) {
  const std::uint32_t pid = platform::CurrentProcessId();
  // Where names go with their last handle (Windows), this set event lives
  // exactly as long as the process: a test that has no /proc asks it.
  if (platform::NamedObjectDirectory().empty()) {
    std::uint32_t error = 0;
    aliveEvent = platform::NamedEvent::CreateOrOpen(
        (u"OzqFakePlayerAlive" + platform::Utf8ToUtf16(std::to_string(pid))).c_str(), true, true, &error);
  }
  SendText("pid:" + std::to_string(pid));
}

void OpWaitCommand(const cJSON* op) {
  const std::string command = Str(op, "name", "Stop");
  if (!WaitUntil([&] { return SeenCommand(command); },
                 static_cast<std::uint32_t>(Int(op, "timeout", 5000))))
    SendText("waitcommand:timeout:" + command);
}

void OpDisconnect(const cJSON*) {
  StopReader();
  connection.CloseMessagePipe();
  connection.CloseCommandPipe();
}

void OpNames(const cJSON*) {
  SendText("names:" + platform::Utf16ToUtf8(frames ? frames->EventName() : std::u16string()) + "|" +
           platform::Utf16ToUtf8(frames ? frames->MappingName() : std::u16string()));
}

// "shrinkmap" and "shrinkevent": the report names the op.
void ShrinkObject(const cJSON* op, bool map) {
  const std::string result =
      !frames ? "failed:no-objects"
              : Shrink(map ? platform::NamedObjectKind::Mapping : platform::NamedObjectKind::Event,
                       map ? frames->MappingName() : frames->EventName(),
                       static_cast<std::uintmax_t>(Int(op, "size", 0)));
  SendText(std::string(map ? "shrinkmap" : "shrinkevent") + ":" + result);
}

void OpScribble(const cJSON* op) {
  const bool map = Str(op, "what", "event") == "map";
  const std::string result =
      !frames ? "failed:no-objects"
              : Scribble(map ? platform::NamedObjectKind::Mapping : platform::NamedObjectKind::Event,
                         map ? frames->MappingName() : frames->EventName(),
                         static_cast<unsigned char>(Int(op, "byte", 0)));
  SendText("scribble:" + result);
}

void OpFlood(const cJSON* op) {
  // Blocks while the host does not read; gives up once the pipe is gone.
  const int count = Int(op, "count", 1);
  const std::size_t size = static_cast<std::size_t>(Int(op, "size", 64));
  for (int i = 0; i < count; ++i) {
    std::string text = "flood:" + std::to_string(i) + ":";
    if (text.size() < size) text.append(size - text.size(), 'f');
    if (connection.SendText(text) != 0) break;
  }
}

void OpLinger(const cJSON* op) {
  StopReader();
  connection.CloseMessagePipe();
  connection.CloseCommandPipe();
  platform::SleepMs(static_cast<std::uint32_t>(Int(op, "ms", 1000)));
  ExitNow(0);
}

// Hostile: sets the frame event "written" "count" times as fast as it can,
// never waiting for "copied" (after an announce with "signals" and a sync).
// "unmap" 1 follows each with a 1002 and a 1001, setting the frame lock
// before each, so the library's map and copy may meet.
void OpFloodSignals(const cJSON* op) {
  if (!handshake.On() && !handshake.Confirm()) {
    SendText("signals:off");
    return;
  }
  const bool unmap = Int(op, "unmap", 0) != 0;
  for (int i = 0, count = Int(op, "count", 1000); i < count && !sawStop && !commandPipeBroken; ++i) {
    handshake.Written();
    if (!unmap) continue;
    frames->Lock().Set();
    connection.Send({IPCParam(MsgFrameUnmap)});
    frames->Lock().Set();
    frames->AnnounceMapping(connection);
  }
}

void OpAnnounceNames(const cJSON* op) {
  connection.SendFrameEvent(platform::Utf8ToUtf16(Str(op, "event")));
  connection.SendFrameMap(platform::Utf8ToUtf16(Str(op, "map")));
}

void OpStatusBurst(const cJSON* op) {
  for (int i = 0; i < Int(op, "count", 1); ++i)
    connection.SendStatus(Int(op, "code", 0));
}

struct ScriptOp {
  const char* name;
  void (*run)(const cJSON* op);
};

const ScriptOp kScriptOps[] = {
    {"connect", OpConnect},
    {"runevent", OpRunEvent},
    {"create", OpCreate},
    {"announce", OpAnnounce},
    {"event", [](const cJSON*) { frames->AnnounceEvent(connection); }},
    {"map", [](const cJSON*) { frames->AnnounceMapping(connection); }},
    {"unmap", [](const cJSON*) { connection.Send({IPCParam(MsgFrameUnmap)}); }},
    {"frame", OpFrame},
    {"waitlog", OpWaitLog},
    {"sync", [](const cJSON*) { connection.Sync(); }},
    {"serve", OpServe},
    {"stream", StreamFrames},
    {"texts", StreamTexts},
    {"ready", [](const cJSON*) { connection.Send({IPCParam(MsgFrameReady)}); }},
    {"hold", OpHold},
    {"status",
     [](const cJSON* op) { connection.SendStatus(Int(op, "code", 0)); }},
    {"text", [](const cJSON* op) { SendText(Str(op, "text")); }},
    {"send", OpSend},
    {"raw", OpRaw},
    {"report", [](const cJSON*) { Report(); }},
    {"log", [](const cJSON* op) { Log(Str(op, "text")); }},
    {"pid", OpPid},
    {"wait",
     [](const cJSON* op) { platform::SleepMs(static_cast<std::uint32_t>(Int(op, "ms", 100))); }},
    {"waitcommand", OpWaitCommand},
    {"disconnect", OpDisconnect},
    {"names", OpNames},
    {"shrinkmap", [](const cJSON* op) { ShrinkObject(op, true); }},
    {"shrinkevent", [](const cJSON* op) { ShrinkObject(op, false); }},
    {"scribble", OpScribble},
    // The pipe stays open: the library's writes fill it.
    {"noread", [](const cJSON*) { StopReader(); }},
    {"flood", OpFlood},
    {"bigparams",
     [](const cJSON* op) {
       connection.SendRaw(BigFrame(static_cast<std::size_t>(Int(op, "bytes", 1 << 20))));
       SendText("after-big");
     }},
    {"ignorestop", [](const cJSON*) { obeyStop = false; }},
    {"linger", OpLinger},
    {"announcenames", OpAnnounceNames},
    {"floodsignals", OpFloodSignals},
    {"statusburst", OpStatusBurst},
    {"nocleanup", [](const cJSON*) { cleanUp = false; }},
    {"exit", [](const cJSON* op) { ExitNow(Int(op, "code", 0)); }},
    {"crash", [](const cJSON*) { std::abort(); }},
};

void Run(const cJSON* op) {
  const std::string name = Str(op, "op");
  for (const ScriptOp& scriptOp : kScriptOps) {
    if (name == scriptOp.name) {
      scriptOp.run(op);
      return;
    }
  }
  SendText("unknown-op:" + name);
}

// The script: the document itself, the document in "videourl", or a
// "script" member of either.
cJSON* FindScript(cJSON* document) {
  if (document == nullptr) return nullptr;
  if (cJSON* script = cJSON_GetObjectItemCaseSensitive(document, "script")) return script;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  savedArgc = argc;
  savedArgv = argv;
  if (!ParsePlayerArguments(platform::ProcessCommandLine(argc, argv), args)) return 2;

  cJSON* document = cJSON_Parse(args.videoInfo.c_str());
  cJSON* script = FindScript(document);
  cJSON* inner = nullptr;
  if (script == nullptr && document != nullptr) {
    const cJSON* url = cJSON_GetObjectItemCaseSensitive(document, "videourl");
    if (cJSON_IsString(url)) {
      inner = cJSON_Parse(url->valuestring);
      script = FindScript(inner);
    }
  }
  const cJSON* holder = script != nullptr && inner != nullptr ? inner : document;
  logPath = Str(holder, "log");
  if (!logPath.empty()) logFile = std::fopen(logPath.c_str(), "a");
  if (script == nullptr) {
    cJSON* connect = cJSON_Parse("{\"op\":\"connect\"}");
    Run(connect);
    cJSON_Delete(connect);
    Report();
  } else {
    const cJSON* op = nullptr;
    cJSON_ArrayForEach(op, script) Run(op);
  }
  if (obeyStop) {
    WaitUntil([] { return sawStop.load() || commandPipeBroken.load() || !connection.HasCommandPipe(); },
              30000);
  } else {
    platform::SleepMs(60000);  // pipes open, Stop or not: it must be ended
  }
  if (!cleanUp) ExitNow(0);
  Log("exiting:0");
  StopReader();
  cJSON_Delete(inner);
  cJSON_Delete(document);
  frames.reset();
  return 0;
}
