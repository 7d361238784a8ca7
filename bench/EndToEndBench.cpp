// The whole way through the real library and real player processes, with
// the limits it is measured against in the same run:
//
//   frames     the frame record's write time -> OnVideoFrame (median, p99),
//              loss and repeats by the record's sequence number, paced and
//              as fast as possible; memcpy of a frame that is not in cache;
//              GStreamer's shm transport; what reading the record costs
//   messages   host call -> player reading the command; player sending a text
//              event -> OnTextEvent; the seam's pipe and event between two
//              processes
//   idle       wake-ups and CPU of a host with idle sessions, and of the player
//   players    1, 4, 16 players in one host
//   decoding   the reference player's fast mode against ffmpeg alone
//   opening    open -> first frame against starting the executable alone
//
// "--short" runs every part for a moment, to show that it runs; the figures
// it prints mean little. The program fails only when it cannot run at all.
#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OstraZQPlayer.h"
#include "bench/BenchSystem.h"
#include "bench/BenchTools.h"
#include "ipc/Wire.h"
#include "platform/Mapping.h"
#include "platform/CommandLine.h"
#include "platform/DynamicLibrary.h"
#include "platform/Errors.h"
#include "platform/Event.h"
#include "platform/ModulePath.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

bool quick = false;  // --short
// --clip PATH --clip-frames N --rounds N: the decoding part plays this clip
// instead of making one. Under Wine the host's ffmpeg cannot be run from
// here, so bench/windows-decoding.sh makes the clip and times ffmpeg itself.
std::string givenClip;
// Zero stands for not given. DecodePart then picks its own number of rounds, and refuses a given
// clip whose frame count is below 2.
int givenClipFrames = 0, givenRounds = 0;

using bench::BesideUs;
using bench::Fixed;
using bench::NowUs;
using bench::Run;
using bench::Say;

std::string Ms(double us) {
  if (us < 1000) return Fixed(us, us < 100 ? 1 : 0) + " us";
  return Fixed(us / 1000.0, us < 10000 ? 2 : 1) + " ms";
}

// ---------------------------------------------------------------- figures

struct Summary {
  // A count of 0 tells an empty set of measurements from one whose figures really are zero.
  std::size_t count = 0;
  double median = 0, p99 = 0, max = 0;
};

// Takes its own copy, so the sort leaves the caller's order alone. The figures are picked by
// index, not interpolated: with 300 values the median is element 150 and p99 is element 297; with
// 100 values p99 is the largest.
Summary Summarize(std::vector<double> values) {
  Summary s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
  s.max = values.back();
  return s;
}

struct Row {
  std::string part, figure, value, against, ratio;
};
// Filled by AddRow while the parts run and printed once at the end of main, so the order of the
// rows is the order of the measurements.
std::vector<Row> table;

void AddRow(const std::string& part, const std::string& figure, const std::string& value,
            const std::string& against = "", const std::string& ratio = "") {
  table.push_back({part, figure, value, against, ratio});
}

// Writes the larger over the smaller, so the number is at least 1: 480 against 120 gives "4.00x",
// 120 against 480 gives "1/4.00". A figure of zero or less means there is nothing to compare, and
// the cell stays empty.
std::string Ratio(double ours, double theirs) {
  if (ours <= 0 || theirs <= 0) return "";
  return ours >= theirs ? Fixed(ours / theirs, ours / theirs < 10 ? 2 : 0) + "x"
                        : "1/" + Fixed(theirs / ours, theirs / ours < 10 ? 2 : 0);
}

void PrintTable() {
  // The starting widths are the lengths of the five headings, so a column is never narrower than
  // its title.
  std::size_t w[5] = {4, 6, 5, 7, 5};
  for (const Row& r : table) {
    w[0] = std::max(w[0], r.part.size());
    w[1] = std::max(w[1], r.figure.size());
    w[2] = std::max(w[2], r.value.size());
    w[3] = std::max(w[3], r.against.size());
    w[4] = std::max(w[4], r.ratio.size());
  }
  // Each "%-*s" takes its width as an int argument before the text, hence the casts from size_t.
  // The headings, the rule under them and the rows all go through this, which keeps the columns
  // aligned.
  auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                  const std::string& d, const std::string& e) {
    std::printf("| %-*s | %-*s | %-*s | %-*s | %-*s |\n", int(w[0]), a.c_str(), int(w[1]), b.c_str(),
                int(w[2]), c.c_str(), int(w[3]), d.c_str(), int(w[4]), e.c_str());
  };
  std::printf("\n");
  line("part", "figure", "value", "against", "ratio");
  line(std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'), std::string(w[3], '-'),
       std::string(w[4], '-'));
  for (const Row& r : table) line(r.part, r.figure, r.value, r.against, r.ratio);
  std::fflush(stdout);
}

// ---------------------------------------------------------------- the library

using Factory = VESTRAL_ZQ::OstraZQPlayer* (*)(OstraZQPlayerCallback*);
using FrameInfoCall = bool (*)(VESTRAL_ZQ::OstraZQPlayer*, OstraZQFrameInfo*);

// The frame info function of each library loaded, by its factory.
std::vector<std::pair<Factory, FrameInfoCall>> frameInfoCalls;

FrameInfoCall FrameInfoOf(Factory create) {
  for (const auto& known : frameInfoCalls)
    if (known.first == create) return known.second;
  // With no function known, Begin hands the host a null pointer, and that host counts its frames
  // without timing them.
  return nullptr;
}

// The libraries stay loaded until the process ends: sessions' threads may
// still run in them.
Factory LoadFactory(const char* relative) {
  static std::vector<std::unique_ptr<platform::DynamicLibrary>> loaded;
  std::uint32_t error = 0;
  auto library = std::make_unique<platform::DynamicLibrary>(
      platform::DynamicLibrary::Load(BesideUs(relative).c_str(), &error));
  if (!*library) return nullptr;
  auto factory = reinterpret_cast<Factory>(library->Symbol("CreateOstraZQPlayer"));
  frameInfoCalls.emplace_back(
      factory, reinterpret_cast<FrameInfoCall>(library->Symbol("OstraZQPlayerGetFrameInfo")));
  loaded.push_back(std::move(library));
  return factory;
}

// ---------------------------------------------------------------- the host

// Counts what a session delivers. The callbacks run on the library's worker
// thread; everything else reads under `lock`. A timed host reads each
// frame's record through the extension: its sequence number and the time
// the player wrote it, on the clock both processes share.
class Host final : public OstraZQPlayerCallback {
 public:
  // A null frameInfo makes an untimed host: deliveries are counted, but no latency or sequence
  // number is recorded.
  explicit Host(FrameInfoCall frameInfo) : frameInfo_(frameInfo) {}

  void OnVideoFrame(int32_t, int32_t, const unsigned char*) override {
    // The clock is read before anything else, so neither the record call nor a wait for the lock
    // enters the latency.
    const std::uint64_t now = NowUs();
    OstraZQFrameInfo info{};
    info.size = sizeof info;
    // All four conditions must hold before the sequence and the stamp mean anything. Otherwise
    // both are set to 0, and the later tests of `readable` keep those zeros out of the counts.
    const bool readable = frameInfo_ != nullptr && frameInfo_(player, &info) && info.sequence >= 0 &&
                          info.writeTimeUs != OSTRAZQ_TIME_NONE;
    const std::uint64_t seq = readable ? static_cast<std::uint64_t>(info.sequence) : 0;
    const std::uint64_t stamp = readable ? static_cast<std::uint64_t>(info.writeTimeUs) : 0;
    // Now and then, what the call itself costs the host: many calls timed
    // together, since one takes less than the clock's step.
    double callNs = -1;
    // Frames 0, 64, 128 and so on are sampled. The 200 calls run on the worker thread after `now`
    // was taken, so they do not lengthen this frame's own latency.
    if (readable && seq % 64 == 0) {
      constexpr int kCalls = 200;
      const std::uint64_t t0 = NowUs();
      for (int i = 0; i < kCalls; ++i) frameInfo_(player, &info);
      // Microseconds for the batch become nanoseconds per call: 30 us for 200 calls is 150 ns.
      callNs = static_cast<double>(NowUs() - t0) * 1000.0 / kCalls;
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      if (delivered == 0) firstUs = now;
      lastUs = now;
      ++delivered;
      if (callNs >= 0) infoCallNs.push_back(callNs);
      // The bound keeps a wild sequence number from growing `seen` without limit. At 2 bytes an
      // entry, the 4,194,304 entries allowed come to 8 MiB.
      if (readable && seq < kMaxSeq) {
        // Growing fills the gap with zeros, which Tally later reads as lost: if frame 3 arrives
        // right after frame 0, entries 1 and 2 stay 0 unless those frames still come.
        if (seen.size() <= seq) seen.resize(seq + 1, 0);
        // Only the first delivery of a number adds a latency; a repeat just raises the count. Both
        // times become doubles before the subtraction, since an unsigned difference would wrap if
        // the stamp were later than `now`.
        if (seen[seq]++ == 0) latencyUs.push_back(static_cast<double>(now) - static_cast<double>(stamp));
      }
    }
    changed.notify_all();
  }

  // Sorts the players' texts by prefix: the fake player's "ready", "stream:end:", "pong:" and
  // "tev:" first, then the JSON event that says a player opened. A text that matches none of them
  // changes nothing, though waiters are still woken.
  void OnTextEvent(const char* raw) override {
    const std::uint64_t now = NowUs();
    const std::string text = raw != nullptr ? raw : "";
    {
      std::lock_guard<std::mutex> guard(lock);
      if (text == "ready") {
        ready = true;
      } else if (text.rfind("stream:end:", 0) == 0) {
        // Skips the 11 characters of the prefix, so "stream:end:240" gives 240 frames sent.
        streamSent = std::strtoll(text.c_str() + 11, nullptr, 10);
        // The CPU time is taken as the end text arrives, so the quiet period RunStream waits out
        // afterwards is not charged to the frames.
        streamEndCpuUs = bench::ProcessCpuUs();
      } else if (text.rfind("pong:", 0) == 0) {
        // pong:<host send time>|<player receipt time>
        const std::uint64_t sent = std::strtoull(text.c_str() + 5, nullptr, 10);
        // strtoull stopped at the bar by itself; the second number starts one character after it.
        // For "pong:1000|1040" handled at 1070, the command took 40 us one way and 70 us with its
        // echo.
        const std::size_t bar = text.find('|');
        if (bar != std::string::npos) {
          const std::uint64_t got = std::strtoull(text.c_str() + bar + 1, nullptr, 10);
          commandUs.push_back(static_cast<double>(got) - static_cast<double>(sent));
          commandRoundUs.push_back(static_cast<double>(now) - static_cast<double>(sent));
        }
      } else if (text.rfind("tev:", 0) == 0) {
        // Only the number after the bar is used, as the player's send time. A text without a bar
        // adds no measurement.
        const std::size_t bar = text.find('|');
        if (bar != std::string::npos)
          textUs.push_back(static_cast<double>(now) -
                           static_cast<double>(std::strtoull(text.c_str() + bar + 1, nullptr, 10)));
      } else if (text.find("\"event\":\"opened\"") != std::string::npos) {
        // Skips the 6 characters of the key including its colon. IdleParts uses this id to read
        // the player's own wake-ups and CPU time.
        const std::size_t at = text.find("\"pid\":");
        if (at != std::string::npos) playerPid = std::strtoul(text.c_str() + at + 6, nullptr, 10);
        opened = true;
      }
    }
    changed.notify_all();
  }

  void OnStatus(int32_t code) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      // A later status overwrites an earlier one along with its time, so a caller sees whichever
      // came last before it took the lock.
      status = code;
      hasStatus = true;
      statusUs = NowUs();
    }
    changed.notify_all();
  }

  void Release() override {
    {
      std::lock_guard<std::mutex> guard(lock);
      released = true;
    }
    changed.notify_all();
  }

  // Any thread except the worker; false when `done` did not come in time.
  bool WaitFor(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    // `done` runs with the lock held. It may read the host's fields directly but must not lock
    // again, as std::mutex is not recursive. On the worker thread the wait would block the very
    // callbacks it is waiting for.
    std::unique_lock<std::mutex> guard(lock);
    // The condition is tested before the first sleep, so an event that came before the call is not
    // missed. On a timeout the result is one last test of it.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
  }

  static constexpr std::uint64_t kMaxSeq = 1u << 22;

  // Public because callers also lock it themselves, for instance around Tally, to read several
  // fields as one consistent set.
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t delivered = 0, firstUs = 0, lastUs = 0;
  std::vector<std::uint16_t> seen;  // deliveries of each sequence number
  std::vector<double> latencyUs;    // of each first delivery
  std::vector<double> infoCallNs;   // OstraZQPlayerGetFrameInfo, now and then
  // Set before the first open, so before the first frame.
  VESTRAL_ZQ::OstraZQPlayer* player = nullptr;
  std::vector<double> commandUs, commandRoundUs, textUs;
  // -1 until the end text arrives. Zero is a possible count, so waiters test for >= 0.
  long long streamSent = -1;
  std::uint64_t streamEndCpuUs = 0, statusUs = 0;
  std::uint32_t playerPid = 0;
  bool ready = false, opened = false, hasStatus = false, released = false;
  int status = 0;

 private:
  // Set in the constructor and never changed, so the worker can read it without the lock.
  const FrameInfoCall frameInfo_;
};

// Plain pointers without ownership: a copy refers to the same host and player. Only one copy may
// be passed to End or EndAll, which delete the host.
struct Session {
  Host* host = nullptr;
  VESTRAL_ZQ::OstraZQPlayer* player = nullptr;
};

// The host has to exist first, because the player takes it as its callback at creation; the
// player's address is stored in the host afterwards. On failure both pointers are null, and
// callers test `player`. Whoever gets a working session must pass it to End or EndAll.
Session Begin(Factory create, bool timed) {
  Session s;
  s.host = new Host(timed ? FrameInfoOf(create) : nullptr);
  s.player = create(s.host);
  if (s.player == nullptr) {
    delete s.host;
    s.host = nullptr;
    return s;
  }
  s.host->player = s.player;
  return s;
}

// Stops and releases every session, then waits for their callbacks' Release.
// A host that never hears it is left allocated rather than freed under a
// running worker.
void EndAll(std::vector<Session>& sessions) {
  // Two passes: every session is told to stop before the first wait, so they wind down side by
  // side. Stopping and waiting one by one would add up their closing times.
  for (Session& s : sessions) {
    if (s.player == nullptr) continue;
    s.player->Stop();
    s.player->Release();
    s.player = nullptr;
  }
  for (Session& s : sessions) {
    if (s.host == nullptr) continue;
    // The wait is up to 10 s for each session in turn, and the host is deleted only after Release
    // was seen.
    if (s.host->WaitFor([&] { return s.host->released; }, 10000))
      delete s.host;
    else
      Say("  (a session did not end within 10 s)");
    s.host = nullptr;
  }
  sessions.clear();
}

// Works on a copy and then clears the caller's session, so a second End on the same variable finds
// null pointers and does nothing.
void End(Session& s) {
  std::vector<Session> one{s};
  EndAll(one);
  s = Session();
}

// The fake player's script: connect, announce, sync, "ready", then `ops`.
std::string FakeScript(const std::string& ops) {
  // The comma is added only when `ops` has something in it, since a trailing comma would make the
  // JSON array invalid. "ready" comes before the ops, so a host can start its measurements once
  // the connection stands.
  return "{\"script\":[{\"op\":\"connect\"},{\"op\":\"announce\"},{\"op\":\"sync\"},"
         "{\"op\":\"text\",\"text\":\"ready\"}" +
         (ops.empty() ? std::string() : "," + ops) + "]}";
}

// RunStream limits a stream by `ms` and passes a count of 0; OpenPart does the reverse, with one
// frame and 0 ms. The fast runs pass 0 as `fps`.
std::string StreamOp(int width, int height, int fps, int ms, int count, bool request, bool fill = true) {
  return "{\"op\":\"stream\",\"width\":" + std::to_string(width) + ",\"height\":" +
         std::to_string(height) + ",\"fps\":" + std::to_string(fps) + ",\"ms\":" + std::to_string(ms) +
         ",\"count\":" + std::to_string(count) + ",\"request\":" + (request ? "1" : "0") +
         ",\"fill\":" + (fill ? "1" : "0") + "}";
}

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// ---------------------------------------------------------------- frames

struct StreamResult {
  // Stays false when the session could not be created, never said "ready" or never reported its
  // end. The other fields then hold no measurement.
  bool ok = false;
  long long sent = 0;
  std::uint64_t delivered = 0, distinct = 0, lost = 0, twice = 0;
  long long firstLost = -1, firstTwice = -1;  // sequence numbers, -1: none
  Summary latency, infoCallNs;
  double fps = 0, cpuUsPerFrame = 0;
};

// Counts of a finished stream; the host's lock held.
void Tally(Host& h, StreamResult& r) {
  // With 5 frames sent and `seen` holding 1, 0, 2, 1, this gives 3 distinct, one repeat (first at
  // 2) and 2 lost: number 1 from the loop and number 4 from the tail below. While streamSent is
  // still -1, neither the loop nor the tail counts anything.
  r.sent = h.streamSent;
  r.delivered = h.delivered;
  for (std::size_t i = 0; i < h.seen.size() && static_cast<long long>(i) < r.sent; ++i) {
    const long long seq = static_cast<long long>(i);
    if (h.seen[i] == 0 && r.lost++ == 0) r.firstLost = seq;
    if (h.seen[i] > 0) ++r.distinct;
    if (h.seen[i] > 1) {
      if (r.twice == 0) r.firstTwice = seq;
      r.twice += h.seen[i] - 1u;
    }
  }
  // Numbers past the end of `seen` never arrived, so the loop could not meet them. The test comes
  // first because the subtraction is unsigned.
  if (r.sent > static_cast<long long>(h.seen.size())) r.lost += r.sent - h.seen.size();
  r.latency = Summarize(h.latencyUs);
  r.infoCallNs = Summarize(h.infoCallNs);
  // N frames span N - 1 intervals: 61 deliveries over 1,000,000 us are 60 fps. A single frame, or
  // a span of zero, leaves the rate at 0.
  if (h.delivered > 1 && h.lastUs > h.firstUs)
    r.fps = static_cast<double>(h.delivered - 1) * 1e6 / static_cast<double>(h.lastUs - h.firstUs);
}

// Runs one stream in a fresh session, so the counters start at zero, and tallies it only after
// deliveries have stopped. `request` is passed through to the player's script.
StreamResult RunStream(Factory create, int width, int height, int fps, int ms, bool request) {
  StreamResult r;
  Session s = Begin(create, true);
  if (s.player == nullptr) return r;
  Host& h = *s.host;
  s.player->SendCommand("Play", FakeScript(StreamOp(width, height, fps, ms, 0, request)).c_str());
  if (h.WaitFor([&] { return h.ready; }, 10000)) {
    // Read only after "ready", so starting the player and connecting to it are not counted as CPU
    // time per frame.
    const std::uint64_t cpu0 = bench::ProcessCpuUs();
    if (h.WaitFor([&] { return h.streamSent >= 0; }, static_cast<std::uint32_t>(ms) + 20000)) {
      // Frames still queued come in after the end text only if the library
      // reorders; a short grace shows that too.
      std::uint64_t before = 0;
      do {
        {
          std::lock_guard<std::mutex> guard(h.lock);
          before = h.delivered;
        }
        // The sleep is outside the guarded block. With the lock held the worker would be stuck in
        // OnVideoFrame, the count could not move, and the loop would end too early. It ends after
        // 100 ms in which no frame was counted.
        platform::SleepMs(100);
        std::lock_guard<std::mutex> guard(h.lock);
        if (h.delivered == before) break;
      } while (true);
      std::lock_guard<std::mutex> guard(h.lock);
      Tally(h, r);
      if (r.delivered > 0) r.cpuUsPerFrame = static_cast<double>(h.streamEndCpuUs - cpu0) / r.delivered;
      r.ok = true;
    }
  }
  // The guard above is gone by now, and it must be: End waits on the same mutex and then deletes
  // the host. `h` dangles after this call.
  End(s);
  return r;
}

std::string Describe(const StreamResult& r) {
  if (!r.ok) return "did not run";
  return "sent " + std::to_string(r.sent) + ", delivered " + std::to_string(r.delivered) + " (" +
         std::to_string(r.distinct) + " distinct), lost " + std::to_string(r.lost) +
         (r.firstLost >= 0 ? " (first " + std::to_string(r.firstLost) + ")" : std::string()) +
         ", delivered twice " + std::to_string(r.twice) +
         (r.firstTwice >= 0 ? " (first " + std::to_string(r.firstTwice) + ")" : std::string()) +
         ", latency median " + Ms(r.latency.median) +
         " p99 " + Ms(r.latency.p99) + ", " + Fixed(r.fps, 1) + " fps delivered, host CPU " +
         Fixed(r.cpuUsPerFrame, 0) + " us/frame";
}

struct FrameSize {
  int width, height;
};
// The order matters: MemcpyFps returns one figure per entry, FrameParts uses the same index for
// its memcpy and GStreamer figures, and the paced runs pick entries 1 and 2 by position.
const FrameSize kSizes[] = {{640, 360}, {1920, 1080}, {3840, 2160}};

// Frames per second that one memcpy gives, from a buffer several times the
// last-level cache, each frame from the next place in it.
std::vector<double> MemcpyFps() {
  std::vector<double> fps;
  const std::uint64_t llc = bench::LastLevelCacheBytes();
  const std::size_t biggest = 3840u * 2160u * 4u;
  // Some machines report the cache of every core complex together; 512 MiB
  // is beyond any one of them and still modest on a shared machine.
  const std::uint64_t wanted = std::max<std::uint64_t>(std::max<std::uint64_t>(llc, 32u << 20) * 4, biggest * 4);
  // A 32 MiB cache asks for 128 MiB, a little more than four 4K frames at 126.6 MiB. An unknown
  // cache counts as 32 MiB, and one reported as 256 MiB would ask for 1 GiB and is held to 512
  // MiB.
  const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, 512u << 20));
  std::vector<unsigned char> source(bytes, 1), target(biggest);
  Say("memcpy: source " + std::to_string(bytes >> 20) + " MiB (last-level cache " +
      (llc ? std::to_string(llc >> 20) + " MiB" : std::string("unknown")) + ")");
  for (const FrameSize& size : kSizes) {
    const std::size_t frame = static_cast<std::size_t>(size.width) * size.height * 4;
    // Whole frames that fit in the source: 4 at 3840x2160 in 128 MiB. The copy loop steps through
    // them and starts over, so a frame's source is read again only after all the others.
    const std::size_t slots = bytes / frame;
    const std::uint64_t budget = quick ? 100000 : 1000000;
    std::uint64_t copies = 0;
    const std::uint64_t start = NowUs();
    while (NowUs() - start < budget) {
      std::memcpy(target.data(), source.data() + (copies % slots) * frame, frame);
      ++copies;
    }
    // The time is measured again rather than taken from the budget, because the last copy runs
    // past it.
    const double seconds = static_cast<double>(NowUs() - start) / 1e6;
    const double perSecond = static_cast<double>(copies) / seconds;
    fps.push_back(perSecond);
    Say("memcpy " + Size(size.width, size.height) + ": " + Fixed(perSecond, 0) + " frames/s, " +
        Fixed(perSecond * frame / 1e9, 1) + " GB/s");
    AddRow("limits", "memcpy frames/s " + Size(size.width, size.height), Fixed(perSecond, 0),
           Fixed(perSecond * frame / 1e9, 1) + " GB/s");
  }
  return fps;
}

std::string TempDir() {
  // The error_code overloads keep a failure from throwing. The process id in the name keeps runs
  // at the same time out of each other's files; removing the directory is left to the caller.
  std::error_code error;
  std::filesystem::path dir = std::filesystem::temp_directory_path(error);
  if (error) dir = "/tmp";
  dir /= "ozq-e2e-" + std::to_string(platform::CurrentProcessId());
  std::filesystem::create_directories(dir, error);
  return dir.string();
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string. Callers search the text for a marker, so
  // this looks to them like output without a result.
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Seconds of gst-launch's "Execution ended after H:MM:SS.fraction"; < 0 if absent.
double GstSeconds(const std::string& output) {
  const std::size_t at = output.find("Execution ended after ");
  if (at == std::string::npos) return -1;
  int h = 0, m = 0;
  double s = 0;
  // The number starts after the 22 characters of the phrase. "0:01:02.5" gives 62.5 seconds;
  // unless all three fields parse, the answer is -1.
  if (std::sscanf(output.c_str() + at + 22, "%d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600.0 + m * 60.0 + s;
}

// Frames per second of GStreamer's shm transport between two processes: a
// sink pipeline that generates frames and a source pipeline that takes n of
// them. Two counts, so the pipelines' start cancels out.
double GstFps(const std::string& dir, int width, int height) {
  const std::size_t frame = static_cast<std::size_t>(width) * height * 4;
  const std::string caps = "video/x-raw,format=BGRA,width=" + std::to_string(width) +
                           ",height=" + std::to_string(height) + ",framerate=0/1";
  // Runs both pipelines once and returns how long the receiving one says it took for n frames. The
  // sink makes 100 frames more than are taken, so the source does not run out before it has its n.
  auto seconds = [&](int n) {
    const std::string socket = dir + "/gst.sock", out = dir + "/gst.out";
    // The sink runs in the background. The script waits for its socket to appear, at most 1000
    // times 0.01 s, before starting the source, which would otherwise have nothing to connect to.
    // The source is cut off after 120 s, and then the sink is interrupted and waited for.
    const std::string script =
        "rm -f " + socket + "; gst-launch-1.0 -q videotestsrc pattern=black num-buffers=" +
        std::to_string(n + 100) + " ! " + caps + " ! identity drop-allocation=true ! shmsink socket-path=" +
        socket + " shm-size=" + std::to_string(frame * 4 + (1u << 20)) +
        " wait-for-connection=true sync=false >/dev/null 2>&1 & sp=$!; i=0; while [ ! -S " + socket +
        " ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; timeout 120 gst-launch-1.0 shmsrc socket-path=" +
        socket + " num-buffers=" + std::to_string(n) + " ! " + caps + " ! fakesink sync=false >" + out +
        " 2>&1; kill -INT $sp 2>/dev/null; wait $sp 2>/dev/null; rm -f " + socket +
        // A sink that is killed, not stopped, leaves its area behind; it is
        // named after the sink's pid.
        " \"/dev/shm/shmpipe.$(printf %5d $sp).\"*";
    // The script is wrapped in single quotes for sh, so nothing in it, the directory's path
    // included, may contain a single quote.
    Run("sh -c '" + script + "'");
    return GstSeconds(ReadFile(out));
  };
  const int n1 = quick ? 10 : 100, n2 = quick ? 40 : 600;
  const double t1 = seconds(n1), t2 = seconds(n2);
  // If 100 frames take 0.5 s and 600 take 1.0 s, the rate is 500 / 0.5 = 1000 frames/s. A failed
  // second run is -1 and so is caught by the comparison; the 0 returned is shown as "failed".
  if (t1 < 0 || t2 <= t1) return 0;
  return (n2 - n1) / (t2 - t1);
}

// What reading the record adds to the library's frame path, measured on a
// block of its own as the session reads it: the header read grows from
// width and height (12 bytes) to the record's end, the record is checked,
// and the time of the take is read. Against it, the copy of a 640x360
// frame out of the block, which the frame path does in any case.
struct RecordCost {
  bool ok = false;
  double recordNs = 0, copyNs = 0;
};

RecordCost MeasureRecordCost() {
  RecordCost cost;
  // The process id keeps the name apart from that of another run at the same time.
  const std::u16string name =
      u"ozq-e2e-record-" + platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()));
  std::uint32_t error = 0;
  platform::FileMapping mapping = platform::FileMapping::Create(name.c_str(), FrameBlockSize, &error);
  platform::MappedView view = mapping ? mapping.Map(FrameBlockSize, &error) : platform::MappedView();
  if (!view) return cost;
  constexpr std::int32_t kWidth = 640, kHeight = 360;
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
  // Writes the header and all the pixels, so the timed copies do not meet untouched pages. The
  // fill is not zero, which the check of `sink` at the end relies on.
  std::memset(view.data(), 0x5A, FramePixelOffset + bytes);
  FrameRecord record = NewFrameRecord();
  record.sequence = 1;
  PutFrameRecord(view.data(), record);
  std::vector<unsigned char> frame(bytes);
  const int rounds = quick ? 20000 : 2000000, copies = quick ? 200 : 4000;
  std::int64_t sink = 0;
  // Times a whole batch and divides, because one call is shorter than a microsecond step. The cost
  // of calling through std::function is the same in both header measurements and drops out when
  // they are subtracted.
  auto timeNs = [&](int n, const std::function<void()>& once) {
    const std::uint64_t t0 = NowUs();
    for (int i = 0; i < n; ++i) once();
    return static_cast<double>(NowUs() - t0) * 1000.0 / n;
  };
  // The baseline stops at the end of the height field; the next measurement copies the whole
  // header and takes the record from it.
  const double plain = timeNs(rounds, [&] {
    unsigned char header[FrameHeightOffset + 4];
    view.CopyOut(0, header, sizeof header);
    sink += header[FrameWidthOffset];
  });
  const double withRecord = timeNs(rounds, [&] {
    unsigned char header[FrameHeaderBytes];
    view.CopyOut(0, header, sizeof header);
    FrameRecord taken;
    if (TakeFrameRecord(header, &taken)) sink += taken.sequence;
    sink += static_cast<std::int64_t>(platform::MonotonicUs() & 1);
  });
  cost.copyNs = timeNs(copies, [&] {
    view.CopyOut(FramePixelOffset, frame.data(), bytes);
    sink += frame[bytes / 2];
  });
  // Noise can make the longer read look faster than the shorter one, so the difference is held at
  // 0 or above.
  cost.recordNs = std::max(0.0, withRecord - plain);
  // Using the sum here keeps the compiler from dropping the timed copies as having no effect.
  cost.ok = sink != 0;
  view.Unmap();
  mapping.Close();
  platform::FileMapping::RemoveName(name.c_str());
  return cost;
}

void FrameParts(Factory fake) {
  Say("== frames (fake player; latency from each frame's record)");
  const RecordCost cost = MeasureRecordCost();
  if (cost.ok) {
    // copyNs is divided by 1000 because Ms expects microseconds. 20 ns against a copy of 100,000
    // ns is shown as 0.020 %.
    Say("record read: " + Fixed(cost.recordNs, 1) + " ns per frame; copy of a 640x360 frame " +
        Ms(cost.copyNs / 1000.0) + " (" + Fixed(100.0 * cost.recordNs / cost.copyNs, 3) + " %)");
    AddRow("record", "record read per frame", Fixed(cost.recordNs, 1) + " ns",
           "640x360 copy " + Ms(cost.copyNs / 1000.0),
           Fixed(100.0 * cost.recordNs / cost.copyNs, 3) + " % (at most 1 %)");
  } else {
    Say("record read: could not make a block to measure on");
  }
  const int pacedMs = quick ? 500 : 4000;
  struct Paced {
    FrameSize size;
    int fps;
  };
  // Six runs: three pairs of size and rate, each without and with `request`.
  for (const Paced& paced : {Paced{kSizes[1], 60}, Paced{kSizes[1], 240}, Paced{kSizes[2], 60}}) {
    const FrameSize& size = paced.size;
    for (bool request : {false, true}) {
      const StreamResult r = RunStream(fake, size.width, size.height, paced.fps, pacedMs, request);
      const std::string name =
          Size(size.width, size.height) + "@" + std::to_string(paced.fps) + (request ? " request" : "");
      Say("paced " + name + ": " + Describe(r));
      if (!r.ok) {
        AddRow("latency", name, "did not run");
        continue;
      }
      AddRow("latency", name + " median / p99", Ms(r.latency.median) + " / " + Ms(r.latency.p99));
      AddRow("latency", name + " sent / lost / twice",
             std::to_string(r.sent) + " / " + std::to_string(r.lost) + " / " + std::to_string(r.twice));
    }
  }

  const std::vector<double> copy = MemcpyFps();
  // Stays 0 for a size that was skipped or failed, and the fast runs below then leave out the
  // GStreamer comparison.
  std::vector<double> gst(3, 0);
  // The tools check comes first, so no shell command is tried where the host's tools cannot be
  // run.
  if (!bench::HostToolsAvailable() || !Run("gst-inspect-1.0 shmsink >/dev/null 2>&1")) {
    Say("gstreamer: skipped (gst-launch-1.0 with shmsink not available here)");
  } else {
    const std::string dir = TempDir();
    for (int i = 0; i < 3; ++i) {
      gst[i] = GstFps(dir, kSizes[i].width, kSizes[i].height);
      Say("gstreamer shm " + Size(kSizes[i].width, kSizes[i].height) + ": " +
          (gst[i] > 0 ? Fixed(gst[i], 0) + " frames/s" : std::string("failed")));
      AddRow("limits", "gstreamer shm frames/s " + Size(kSizes[i].width, kSizes[i].height),
             gst[i] > 0 ? Fixed(gst[i], 0) : "failed");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  const int fastMs = quick ? 400 : 3000;
  for (int i = 0; i < 3; ++i) {
    for (bool request : {false, true}) {
      const StreamResult r = RunStream(fake, kSizes[i].width, kSizes[i].height, 0, fastMs, request);
      const std::string name = Size(kSizes[i].width, kSizes[i].height) + (request ? " request" : "");
      Say("fast " + name + ": " + Describe(r));
      if (!r.ok) {
        AddRow("fps", name, "did not run");
        continue;
      }
      AddRow("fps", name + " delivered fps", Fixed(r.fps, 1), "memcpy " + Fixed(copy[i], 0),
             Ratio(r.fps, copy[i]));
      if (gst[i] > 0)
        AddRow("fps", name + " delivered fps", Fixed(r.fps, 1), "gstreamer " + Fixed(gst[i], 0),
               Ratio(r.fps, gst[i]));
      AddRow("fps", name + " sent / lost / twice",
             std::to_string(r.sent) + " / " + std::to_string(r.lost) + " / " + std::to_string(r.twice));
      AddRow("fps", name + " host CPU per frame", Fixed(r.cpuUsPerFrame, 0) + " us");
      // Reported for just one of the fast runs, 640x360 without `request`. A median of 150 ns
      // against 60 us of host CPU is 0.250 %; the floor of 1 us keeps the division from hitting
      // zero.
      if (i == 0 && !request && r.infoCallNs.count > 0)
        AddRow("record", "frame info call (host, median)", Fixed(r.infoCallNs.median, 0) + " ns",
               "640x360 host CPU " + Fixed(r.cpuUsPerFrame, 0) + " us",
               Fixed(100.0 * r.infoCallNs.median / 1000.0 / std::max(1.0, r.cpuUsPerFrame), 3) + " %");
    }
  }
}

// ---------------------------------------------------------------- messages

// The seam between two processes, the floor under the library's messages:
// this program started again as "--seam-child PIPE EVENT" connects to a pipe
// and opens an event of ours.
std::u16string SeamPipeName() {
  // Built from the id of the process that calls it, so only the parent may use it. The child has
  // another id and is given the finished names on its command line.
  return u"\\\\.\\pipe\\ozq-e2e-" + platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()));
}
std::u16string SeamEventName() {
  return u"ozq-e2e-ev-" + platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()));
}

// One read may return fewer bytes than asked for, for example 3 of 8, so it continues until all
// have come. An error or a read of nothing counts as the end of the pipe.
bool ReadExact(platform::PipeClient& pipe, void* buffer, std::uint32_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    std::uint32_t done = 0;
    if (pipe.Read(bytes, size, &done) != 0 || done == 0) return false;
    bytes += done;
    size -= done;
  }
  return true;
}

// The child's side: 'P' + t0 is answered with 'p' + its receipt time; 'E' with
// 'r', then, once the event wakes it, 'e' + the wake-up time.
int SeamChild(const std::u16string& pipeName, const std::u16string& eventName) {
  std::uint32_t error = 0;
  platform::PipeClient pipe = platform::PipeClient::Connect(pipeName.c_str(), &error);
  platform::NamedEvent event = platform::NamedEvent::CreateOrOpen(eventName.c_str(), false, false, &error);
  // Exit code 3 means the child could not reach the pipe or the event. Once connected it returns
  // 0, whether the pipe closes or a command is neither 'P' nor 'E'.
  if (!pipe || !event) return 3;
  for (;;) {
    unsigned char command = 0;
    if (!ReadExact(pipe, &command, 1)) return 0;
    unsigned char reply[9];
    std::uint64_t t = 0;
    if (command == 'P') {
      if (!ReadExact(pipe, &t, 8)) return 0;
      // The parent's time was read only to empty the pipe and is overwritten here. The parent kept
      // its own copy and needs just the child's receipt time.
      t = NowUs();
      reply[0] = 'p';
    } else if (command == 'E') {
      const unsigned char ready = 'r';
      // Tells the parent that the wait is about to start. Without it the parent could set the
      // event while the child was still reading the command, and would not be timing a wake-up.
      if (pipe.Write(&ready, 1) != 0) return 0;
      event.Wait(5000);
      t = NowUs();
      reply[0] = 'e';
    } else {
      return 0;
    }
    // A tag and 8 bytes in the machine's own byte order, which is enough because both ends run on
    // the same machine.
    std::memcpy(reply + 1, &t, 8);
    if (pipe.Write(reply, 9) != 0) return 0;
  }
}

// Server side reads never wait: spin until `size` bytes came or 5 s passed.
bool ServerRead(platform::PipeServer& pipe, void* buffer, std::uint32_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  const std::uint64_t deadline = platform::MonotonicMs() + 5000;
  while (size > 0) {
    std::uint32_t done = 0;
    const std::uint32_t code = pipe.Read(bytes, size, &done);
    // "No data yet" is not a failure and leads to another try at once. There is no sleep between
    // tries, as its step would end up in the measured times.
    if (code != 0 && done == 0 && code != platform::kErrorNoData) return false;
    bytes += done;
    size -= done;
    if (size > 0 && platform::MonotonicMs() > deadline) return false;
  }
  return true;
}

bool ServerWrite(platform::PipeServer& pipe, const void* data, std::uint32_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::uint64_t deadline = platform::MonotonicMs() + 5000;
  while (size > 0) {
    std::uint32_t done = 0;
    // A write may take only part of the data, so the loop goes on with the rest. The 5 s cover the
    // whole message and are not renewed for each piece.
    if (pipe.Write(bytes, size, &done) != 0 && done == 0) return false;
    bytes += done;
    size -= done;
    if (size > 0 && platform::MonotonicMs() > deadline) return false;
  }
  return true;
}

struct SeamFigures {
  Summary oneWay, roundTrip, wake;
  bool ok = false;
};

SeamFigures MeasureSeam() {
  SeamFigures f;
  std::uint32_t error = 0;
  // The pipe and the event are made before the child starts, because the child connects to the
  // pipe first thing and gives up if that fails.
  platform::PipeServer pipe = platform::PipeServer::Create(SeamPipeName().c_str(), &error);
  platform::NamedEvent event = platform::NamedEvent::CreateOrOpen(SeamEventName().c_str(), false, false, &error);
  if (!pipe || !event) return f;
  platform::Process child = platform::Process::Start(
      platform::ExecutablePath(), u"--seam-child " + SeamPipeName() + u" " + SeamEventName(), &error);
  if (!child) return f;
  const std::uint64_t deadline = platform::MonotonicMs() + 5000;
  std::uint32_t code = pipe.TryAccept();
  // TryAccept returns at once, so it is repeated every millisecond for up to 5 s while nobody has
  // connected. A child that was quicker shows as kErrorPipeConnected, which is accepted below just
  // like 0.
  while (code == platform::kErrorPipeListening && platform::MonotonicMs() < deadline) {
    platform::SleepMs(1);
    code = pipe.TryAccept();
  }
  std::vector<double> oneWay, roundTrip, wake;
  if (code == 0 || code == platform::kErrorPipeConnected) {
    const int rounds = quick ? 50 : 1000;
    for (int i = 0; i < rounds; ++i) {
      // One exchange at a time: sent at 1000, received by the child at 1018 and answered by 1035
      // gives 18 us one way and 35 us for the round trip.
      unsigned char message[9] = {'P'};
      const std::uint64_t t0 = NowUs();
      std::memcpy(message + 1, &t0, 8);
      unsigned char reply[9];
      if (!ServerWrite(pipe, message, 9) || !ServerRead(pipe, reply, 9)) break;
      const std::uint64_t t2 = NowUs();
      std::uint64_t t1 = 0;
      std::memcpy(&t1, reply + 1, 8);
      oneWay.push_back(static_cast<double>(t1) - static_cast<double>(t0));
      roundTrip.push_back(static_cast<double>(t2 - t0));
    }
    const int wakes = quick ? 20 : 200;
    for (int i = 0; i < wakes; ++i) {
      const unsigned char command = 'E';
      unsigned char ready = 0, reply[9];
      if (!ServerWrite(pipe, &command, 1) || !ServerRead(pipe, &ready, 1)) break;
      platform::SleepMs(2);  // the child is asleep in its wait by now
      // Read before Set, so the cost of setting the event is part of the wake-up time.
      const std::uint64_t t0 = NowUs();
      event.Set();
      if (!ServerRead(pipe, reply, 9)) break;
      std::uint64_t t1 = 0;
      std::memcpy(&t1, reply + 1, 8);
      wake.push_back(static_cast<double>(t1) - static_cast<double>(t0));
    }
    const unsigned char quit = 'Q';
    // Neither 'P' nor 'E', so the child leaves its loop and exits with 0.
    ServerWrite(pipe, &quit, 1);
  }
  pipe.Close();
  int exitCode = 0;
  // Closing the pipe above also ends a child still blocked in a read. One that has not gone after
  // 5 s is killed.
  if (!child.Wait(5000, &exitCode)) child.Kill();
  f.oneWay = Summarize(oneWay);
  f.roundTrip = Summarize(roundTrip);
  f.wake = Summarize(wake);
  // One answered ping is enough. The wake-up figures may still be empty, and then show as zeros.
  f.ok = !oneWay.empty();
  return f;
}

void MessageParts(Factory fake) {
  Say("== messages");
  const SeamFigures seam = MeasureSeam();
  if (seam.ok) {
    Say("seam pipe between two processes: one way median " + Ms(seam.oneWay.median) + " p99 " +
        Ms(seam.oneWay.p99) + ", round trip median " + Ms(seam.roundTrip.median) + " p99 " +
        Ms(seam.roundTrip.p99) + "; event wake-up median " + Ms(seam.wake.median) + " p99 " +
        Ms(seam.wake.p99));
    AddRow("limits", "pipe one way median / p99", Ms(seam.oneWay.median) + " / " + Ms(seam.oneWay.p99));
    AddRow("limits", "pipe round trip median / p99",
           Ms(seam.roundTrip.median) + " / " + Ms(seam.roundTrip.p99));
    AddRow("limits", "event wake-up median / p99", Ms(seam.wake.median) + " / " + Ms(seam.wake.p99));
  } else {
    Say("seam pipe between two processes: did not run");
  }

  Session s = Begin(fake, false);
  if (s.player == nullptr) return;
  Host& h = *s.host;
  const int texts = quick ? 20 : 300;
  s.player->SendCommand(
      "Play", FakeScript("{\"op\":\"texts\",\"count\":" + std::to_string(texts) + ",\"gap\":7}").c_str());
  // The limit allows for the gaps between the texts plus 10 s, so 12.1 s for 300 of them. Whether
  // all came is not checked here; the count printed later shows how many did.
  h.WaitFor([&] { return h.textUs.size() >= static_cast<std::size_t>(texts); },
            static_cast<std::uint32_t>(texts) * 7 + 10000);
  // Hosts call at any moment: random gaps keep the calls from locking onto a
  // period of the library.
  std::minstd_rand random(7);
  // The generator has a fixed seed, so each run waits the same sequence of gaps, from 0 to 7 ms.
  const int pings = quick ? 20 : 300;
  for (int i = 0; i < pings; ++i) {
    platform::SleepMs(static_cast<std::uint32_t>(random() % 8));
    // The send time travels as the command's payload and returns in the "pong:" text, so no list
    // of pending commands is needed.
    s.player->SendCommand("Ping", std::to_string(NowUs()).c_str());
    // Each ping is answered before the next is sent, so a command never waits behind another one
    // of ours. A missing answer ends the loop after 2 s and keeps the figures so far.
    if (!h.WaitFor([&] { return h.commandUs.size() > static_cast<std::size_t>(i); }, 2000)) break;
  }
  Summary command, round, text;
  {
    // The session is still running and the worker may append to these vectors, so they are
    // summarized under the lock.
    std::lock_guard<std::mutex> guard(h.lock);
    command = Summarize(h.commandUs);
    round = Summarize(h.commandRoundUs);
    text = Summarize(h.textUs);
  }
  End(s);
  Say("command (host call -> player reads it): median " + Ms(command.median) + " p99 " + Ms(command.p99) +
      " of " + std::to_string(command.count) + "; with its echo back to the host: median " +
      Ms(round.median));
  Say("text event (player sends -> OnTextEvent): median " + Ms(text.median) + " p99 " + Ms(text.p99) +
      " of " + std::to_string(text.count));
  AddRow("messages", "command median / p99", Ms(command.median) + " / " + Ms(command.p99),
         seam.ok ? "pipe one way " + Ms(seam.oneWay.median) : "", Ratio(command.median, seam.oneWay.median));
  AddRow("messages", "command + echo median", Ms(round.median),
         seam.ok ? "pipe round trip " + Ms(seam.roundTrip.median) : "",
         Ratio(round.median, seam.roundTrip.median));
  AddRow("messages", "text event median / p99", Ms(text.median) + " / " + Ms(text.p99),
         seam.ok ? "pipe one way " + Ms(seam.oneWay.median) : "", Ratio(text.median, seam.oneWay.median));
}

// ---------------------------------------------------------------- idle and players

void IdleParts(Factory reference) {
  Say("== idle (reference player, paused)");
  std::uint64_t probe = 0;
  // A trial reading of this process's own count (id 0). Where it cannot be read, the whole part is
  // skipped before a session is opened.
  if (!bench::ContextSwitches(0, &probe)) {
    Say("idle: skipped (no /proc here)");
    return;
  }
  const std::uint32_t windowMs = quick ? 500 : 3000;
  // The run with 0 sessions is the baseline: what the host process costs by itself.
  for (int n : {0, 1, 16}) {
    std::vector<Session> sessions;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
      Session s = Begin(reference, false);
      if (s.player == nullptr) {
        ok = false;
        break;
      }
      // Sent before the open, so the player has the setting when the pattern starts.
      s.player->SendCommand("SetInitStatus", "{\"paused\":true}");
      s.player->PlayVideoUrl("pattern:640x360@30");
      sessions.push_back(s);
    }
    // Waits for the opened event, which brings the player's pid, and for a first frame. `ok`
    // stands last in the condition, so every session is still waited for after one has failed.
    for (Session& s : sessions)
      ok = s.host->WaitFor([&] { return s.host->opened && s.host->delivered > 0; }, 10000) && ok;
    if (!ok) {
      Say("idle " + std::to_string(n) + " sessions: the sessions did not open");
      EndAll(sessions);
      continue;
    }
    // Lets the work of opening die down, so that it does not fall into the measured window.
    platform::SleepMs(500);
    std::vector<std::uint32_t> pids;
    for (Session& s : sessions) {
      std::lock_guard<std::mutex> guard(s.host->lock);
      pids.push_back(s.host->playerPid);
    }
    std::uint64_t host0 = 0, host1 = 0, player0 = 0, player1 = 0, pcpu0 = 0, pcpu1 = 0;
    bench::ContextSwitches(0, &host0);
    const std::uint64_t cpu0 = bench::ProcessCpuUs(), t0 = NowUs();
    // Only the first session's player is read. With 0 sessions there is none, and the short
    // circuit keeps pids[0] from being touched.
    const bool players = !pids.empty() && bench::ContextSwitches(pids[0], &player0) &&
                         bench::OtherProcessCpuUs(pids[0], &pcpu0);
    platform::SleepMs(windowMs);
    bench::ContextSwitches(0, &host1);
    const std::uint64_t cpu1 = bench::ProcessCpuUs(), t1 = NowUs();
    const bool players1 = players && bench::ContextSwitches(pids[0], &player1) &&
                          bench::OtherProcessCpuUs(pids[0], &pcpu1);
    // The time that really passed, since the sleep may run longer than asked.
    const double seconds = static_cast<double>(t1 - t0) / 1e6;
    const double wakeups = static_cast<double>(host1 - host0) / seconds;
    // Microseconds divided by 1e4 and by the seconds give percent of one core: 30,000 us over 3 s
    // is 1 %.
    const double cpu = static_cast<double>(cpu1 - cpu0) / 1e4 / seconds;
    std::string line = "idle host with " + std::to_string(n) + " sessions: " + Fixed(wakeups, 0) +
                       " wake-ups/s, CPU " + Fixed(cpu, 2) + " % of a core";
    AddRow("idle", "host, " + std::to_string(n) + " sessions: wake-ups/s, CPU",
           Fixed(wakeups, 0) + ", " + Fixed(cpu, 2) + " %");
    // Reported once, for the run with a single session, and only if the readings before and after
    // both worked.
    if (players1 && n == 1) {
      const double pw = static_cast<double>(player1 - player0) / seconds;
      const double pc = static_cast<double>(pcpu1 - pcpu0) / 1e4 / seconds;
      line += "; the paused player: " + Fixed(pw, 0) + " wake-ups/s, CPU " + Fixed(pc, 2) + " %";
      AddRow("idle", "paused player: wake-ups/s, CPU", Fixed(pw, 0) + ", " + Fixed(pc, 2) + " %");
    }
    Say(line);
    EndAll(sessions);
  }
}

void PlayersPart(Factory fake) {
  Say("== players in one host (fake player, 640x360@30)");
  const int ms = quick ? 500 : 4000;
  for (int n : {1, 4, 16}) {
    std::vector<Session> sessions;
    for (int i = 0; i < n; ++i) {
      Session s = Begin(fake, true);
      if (s.player == nullptr) break;
      s.player->SendCommand("Play", FakeScript(StreamOp(640, 360, 30, ms, 0, false)).c_str());
      sessions.push_back(s);
    }
    // The window opens when the last "Play" has been sent and closes when every stream was waited
    // for, so most of the players' start-up falls inside it.
    const std::uint64_t cpu0 = bench::ProcessCpuUs(), t0 = NowUs();
    std::vector<double> fps;
    // The streams run at the same time, so waiting for them one by one takes about as long as the
    // slowest.
    for (Session& s : sessions) {
      Host& h = *s.host;
      h.WaitFor([&] { return h.streamSent >= 0; }, static_cast<std::uint32_t>(ms) + 20000);
    }
    const std::uint64_t cpu1 = bench::ProcessCpuUs(), t1 = NowUs();
    long long lost = 0;
    for (Session& s : sessions) {
      std::lock_guard<std::mutex> guard(s.host->lock);
      StreamResult r;
      Tally(*s.host, r);
      fps.push_back(r.fps);
      lost += static_cast<long long>(r.lost);
    }
    EndAll(sessions);
    const Summary f = Summarize(fps);
    // Summary holds no minimum, so the rates are sorted again to find the slowest player.
    std::vector<double> sorted = fps;
    std::sort(sorted.begin(), sorted.end());
    const double low = sorted.empty() ? 0 : sorted.front();
    // 400,000 us of CPU over 4 s is 10 % of one core, for all the players together.
    const double cpu = static_cast<double>(cpu1 - cpu0) / 1e4 / (static_cast<double>(t1 - t0) / 1e6);
    Say(std::to_string(n) + " players: delivered fps each median " + Fixed(f.median, 1) + " (lowest " +
        Fixed(low, 1) + "), lost " + std::to_string(lost) + ", host CPU " + Fixed(cpu, 1) + " % of a core");
    AddRow("players", std::to_string(n) + " x 640x360@30: fps each (lowest), host CPU",
           Fixed(f.median, 1) + " (" + Fixed(low, 1) + "), " + Fixed(cpu, 1) + " %");
  }
}

// ---------------------------------------------------------------- decoding and opening

void DecodePart(Factory reference) {
  Say("== decoding (reference player, fast mode, 1080p H.264)");
  const bool withFfmpeg = bench::HostToolsAvailable() && Run("ffmpeg -version >/dev/null 2>&1");
  if (!withFfmpeg && givenClip.empty()) {
    Say("decoding: skipped (no ffmpeg here, and no --clip given)");
    return;
  }
  const std::string dir = TempDir();
  const int seconds = quick ? 1 : 20;
  const std::string clip = givenClip.empty() ? dir + "/clip1080.mp4" : givenClip;
  // The clip made here has 30 frames a second, so 20 s give 600. For a given clip the number comes
  // from the command line and is not checked against the file, so a wrong one skews the rates.
  const int frames = givenClip.empty() ? seconds * 30 : givenClipFrames;
  // The player's rate divides one frame fewer than the clip has, so a single frame would give 0.
  if (frames < 2) {
    Say("decoding: --clip needs --clip-frames (at least 2)");
    return;
  }
  if (givenClip.empty() &&
      !Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t " +
           std::to_string(seconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p " + clip)) {
    Say("decoding: could not make the clip");
    return;
  }
  // Player and ffmpeg take turns, three rounds each, so that a change in the
  // machine's load falls on both; the medians are compared.
  const int rounds = givenRounds > 0 ? givenRounds : quick ? 1 : 3;
  std::vector<double> playerRuns, deliveredRuns, ffmpegRuns;
  // Overwritten each round, so the count printed at the end is from the last one, while the rates
  // are medians over the rounds.
  std::uint64_t delivered = 0;
  for (int round = 0; round < rounds; ++round) {
    Session s = Begin(reference, false);
    if (s.player != nullptr) {
      Host& h = *s.host;
      s.player->SendCommand("SetInitStatus", "{\"fast\":true}");
      s.player->PlayVideoUrl(clip.c_str());
      // Any status ends the wait; whether the round counts is decided below.
      h.WaitFor([&] { return h.hasStatus; }, 120000);
      {
        std::lock_guard<std::mutex> guard(h.lock);
        // The player writes every frame of the clip; the host may get fewer.
        delivered = h.delivered;
        // A round is used only if its status was 1, a frame arrived, and the status came after
        // that frame, which also keeps the divisor above zero.
        if (h.hasStatus && h.status == 1 && h.delivered > 0 && h.statusUs > h.firstUs) {
          const double seconds = static_cast<double>(h.statusUs - h.firstUs) / 1e6;
          // Timed from the first frame to the status, so starting the player is left out: 600
          // frames with the status 6 s after the first are 599 / 6 = 99.8 fps. This `seconds`
          // hides the clip length of the same name.
          playerRuns.push_back((frames - 1) / seconds);
          deliveredRuns.push_back(static_cast<double>(h.delivered - 1) / seconds);
        }
      }
      End(s);
    }
    if (!withFfmpeg) continue;
    const std::string out = dir + "/ffmpeg.out";
    Run("ffmpeg -nostdin -hide_banner -benchmark -i " + clip + " -pix_fmt bgra -f null - >" + out + " 2>&1");
    const std::string text = ReadFile(out);
    const std::size_t at = text.find("rtime=");
    // Takes the elapsed time ffmpeg prints at the end because of -benchmark. That time covers its
    // whole run, so the rate is all frames over it, not one fewer.
    const double rtime = at == std::string::npos ? 0 : std::strtod(text.c_str() + at + 6, nullptr);
    if (rtime > 0) ffmpegRuns.push_back(frames / rtime);
  }
  // Takes the upper middle value, as Summarize does. With no successful round it gives 0, which
  // Ratio turns into an empty cell.
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double playerFps = median(playerRuns), deliveredFps = median(deliveredRuns);
  const double ffmpegFps = median(ffmpegRuns);
  std::error_code ignored;
  // Removes the clip made here together with ffmpeg's output; a failure to do so is ignored.
  std::filesystem::remove_all(dir, ignored);
  Say("reference player (median of " + std::to_string(playerRuns.size()) + "): " + Fixed(playerFps, 1) +
      " fps written, " + std::to_string(delivered) + " of " +
      std::to_string(frames) + " frames delivered (" + Fixed(deliveredFps, 1) +
      " fps); ffmpeg to BGRA alone " +
      (withFfmpeg ? "(median of " + std::to_string(ffmpegRuns.size()) + "): " + Fixed(ffmpegFps, 1) + " fps"
                  : std::string("not run here")));
  AddRow("decoding", "1080p H.264 fast mode: player fps", Fixed(playerFps, 1),
         "ffmpeg -f null " + Fixed(ffmpegFps, 1), Ratio(playerFps, ffmpegFps));
  AddRow("decoding", "1080p H.264 fast mode: delivered of frames",
         std::to_string(delivered) + " of " + std::to_string(frames) + " (" + Fixed(deliveredFps, 1) + " fps)");
}

// Median time from Start to the exit of a program given no arguments (both
// players end at once then).
double SpawnUs(const std::u16string& path, int rounds) {
  // Returns 0 as soon as one start fails or a program has not ended within 10 s, dropping the
  // rounds before it. Ratio then leaves its cell empty.
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    std::uint32_t error = 0;
    const std::uint64_t t0 = NowUs();
    platform::Process p = platform::Process::Start(path, u"", &error);
    if (!p) return 0;
    int code = 0;
    const std::uint64_t deadline = platform::MonotonicMs() + 10000;
    bool ended = false;
    // Asks again at once without sleeping, so the exit is seen as soon as possible and no sleep
    // step is added to a time of this size.
    while (!(ended = p.Wait(0, &code)) && platform::MonotonicMs() < deadline) {
    }
    if (!ended) {
      p.Kill();
      return 0;
    }
    times.push_back(static_cast<double>(NowUs() - t0));
  }
  return Summarize(times).median;
}

// Median time from the open call to the first OnVideoFrame.
double OpenUs(Factory create, const std::function<void(VESTRAL_ZQ::OstraZQPlayer*)>& open, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    Session s = Begin(create, false);
    if (s.player == nullptr) return 0;
    Host& h = *s.host;
    // Taken after Begin, so creating the session is not counted, only the open call and what
    // follows it.
    const std::uint64_t t0 = NowUs();
    open(s.player);
    const bool got = h.WaitFor([&] { return h.delivered > 0; }, 10000);
    std::uint64_t first = 0;
    {
      std::lock_guard<std::mutex> guard(h.lock);
      first = h.firstUs;
    }
    // The session is ended before the result is looked at, so a round that timed out is closed as
    // well. `first` was copied out because the host is deleted here.
    End(s);
    if (!got) return 0;
    times.push_back(static_cast<double>(first - t0));
  }
  return Summarize(times).median;
}

void OpenPart(Factory fake, Factory reference) {
  Say("== opening");
  const int rounds = quick ? 3 : 15;
  // One unfilled frame is enough, since only the arrival of the first is timed.
  const std::string script = FakeScript(StreamOp(640, 360, 0, 0, 1, false, false));
  const double fakeOpen = OpenUs(fake, [&](VESTRAL_ZQ::OstraZQPlayer* p) { p->SendCommand("Play", script.c_str()); },
                                 rounds);
  const double fakeSpawn = SpawnUs(BesideUs(OZQ_E2E_FAKE_PLAYER), rounds);
  Say("fake player: open -> first frame " + Ms(fakeOpen) + "; its start and exit alone " + Ms(fakeSpawn));
  AddRow("opening", "fake player: open -> first frame", Ms(fakeOpen), "start alone " + Ms(fakeSpawn),
         Ratio(fakeOpen, fakeSpawn));
  // The fake player's half needs no reference library, so main calls this part even when that
  // library was not found.
  if (reference == nullptr) return;
  const double refOpen = OpenUs(reference,
                                [](VESTRAL_ZQ::OstraZQPlayer* p) { p->PlayVideoUrl("pattern:640x360@30"); }, rounds);
  const double refSpawn = SpawnUs(BesideUs(OZQ_E2E_REFERENCE_PLAYER), rounds);
  Say("reference player: open -> first frame " + Ms(refOpen) + "; its start and exit alone " + Ms(refSpawn));
  AddRow("opening", "reference player: open -> first frame", Ms(refOpen), "start alone " + Ms(refSpawn),
         Ratio(refOpen, refSpawn));
}

std::vector<std::string> Tokens(const std::u16string& line) {
  std::vector<std::string> tokens;
  // Splits at whitespace and knows no quoting, so a token cannot contain a space.
  std::string text = platform::Utf16ToUtf8(line), token;
  std::istringstream in(text);
  while (in >> token) tokens.push_back(token);
  return tokens;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> tokens = Tokens(platform::ProcessCommandLine(argc, argv));
  // Checked before any option: this is the second process that MeasureSeam starts, and it must
  // answer on the pipe instead of running the benchmark itself.
  if (tokens.size() >= 3 && tokens[0] == "--seam-child")
    return SeamChild(platform::Utf8ToUtf16(tokens[1]), platform::Utf8ToUtf16(tokens[2]));
  std::string only;  // one part by its name in the table, e.g. "decoding"
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token == "--short") quick = true;
    // ++i steps over the value, so it is not read as an option in the next turn. An option that
    // needs a value but stands last is ignored.
    if (token == "--only" && i + 1 < tokens.size()) only = tokens[++i];
    if (token == "--clip" && i + 1 < tokens.size()) givenClip = tokens[++i];
    if (token == "--clip-frames" && i + 1 < tokens.size()) givenClipFrames = std::atoi(tokens[++i].c_str());
    if (token == "--rounds" && i + 1 < tokens.size()) givenRounds = std::atoi(tokens[++i].c_str());
    if (token == "--help" || token == "-h") {
      std::printf("usage: e2e_bench [--short] [--only frames|messages|players|idle|decoding|opening]\n"
                  "                 [--clip PATH --clip-frames N] [--rounds N]   (decoding)\n");
      return 0;
    }
  }
  // With no --only, every part runs. A name that matches none runs no part and leaves only the
  // table's headings.
  auto wanted = [&](const char* part) { return only.empty() || only == part; };

  const Factory fake = LoadFactory(OZQ_E2E_FAKE_LIBRARY);
  const Factory reference = LoadFactory(OZQ_E2E_REFERENCE_LIBRARY);
  // Most parts run on the fake player, so without it the program stops with exit code 2. The
  // reference library is optional and only costs the parts that use it.
  if (fake == nullptr) {
    Say(std::string("cannot load the library beside the fake player: ") + OZQ_E2E_FAKE_LIBRARY);
    return 2;
  }
  const std::string load = bench::LoadLine();
  Say("e2e_bench" + std::string(quick ? " --short" : "") + ": " +
      std::to_string(std::thread::hardware_concurrency()) + " cores" + (load.empty() ? "" : ", " + load));

  if (wanted("frames")) FrameParts(fake);
  if (wanted("messages")) MessageParts(fake);
  if (wanted("players")) PlayersPart(fake);
  if (reference != nullptr) {
    if (wanted("idle")) IdleParts(reference);
    if (wanted("decoding")) DecodePart(reference);
  } else {
    Say("reference player parts: skipped (library not found: " + std::string(OZQ_E2E_REFERENCE_LIBRARY) + ")");
  }
  if (wanted("opening")) OpenPart(fake, reference);
  // The load is printed before and after, so a reader can tell whether the machine was busy with
  // other work during the run.
  const std::string after = bench::LoadLine();
  if (!after.empty()) Say("after the run: " + after);
  PrintTable();
  return 0;
}
