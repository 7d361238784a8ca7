// What a hostile player process may do, one row per fault: whatever it does
// to its pipes, its shared objects or its own life, the host keeps running,
// every host call returns, the session ends and the callback's Release comes.
// Every wait is bounded; a row that finds the library hung abandons its host
// (leaks it) so that the test still ends.
#include <gtest/gtest.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Mapping.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/Harness.h"

using support::Host;
using support::Quote;
using support::Script;

namespace {

// The callback's Release after Stop and Release, and a player process's end
// after its session's, come within a few seconds (the library ends a player
// that keeps its pipes open 5 s after Stop).
constexpr std::uint32_t kReleaseMs = 6000;
constexpr std::uint32_t kGoneMs = 7000;
// A host call that takes longer than this has blocked (on a full pipe, say).
constexpr std::uint32_t kCallMs = 5000;

std::string Op(const std::string& name, const std::string& members = "") {
  return "{\"op\":\"" + name + "\"" + (members.empty() ? "" : "," + members) + "}";
}

// A host call on a thread of its own, bounded: a call that hangs fails the
// row and abandons the host.
bool Call(Host& host, const char* what, std::function<void()> call) {
  if (support::RunBounded(std::move(call), kCallMs)) return true;
  ADD_FAILURE() << what << " did not return within " << kCallMs << " ms";
  host.Abandon();
  return false;
}

void Play(Host& host, const std::string& script) {
  VESTRAL_ZQ::OstraZQPlayer* player = host.player;
  Call(host, "Play", [player, script] { player->SendCommand("Play", script.c_str()); });
}

// Stop (unless skipped) and Release; the callback's Release must follow
// within kReleaseMs of the Release call.
void StopAndRelease(Host& host, bool stop = true) {
  VESTRAL_ZQ::OstraZQPlayer* player = host.player;
  if (stop && !Call(host, "Stop", [player] { player->Stop(); })) return;
  Host* h = &host;
  const std::uint64_t start = platform::MonotonicMs();
  if (!Call(host, "Release", [h] { h->Release(); })) return;
  if (!host.recorder->WaitForRelease(kReleaseMs)) {
    ADD_FAILURE() << "no callback Release within " << kReleaseMs << " ms of Release";
    host.Abandon();
    return;
  }
  // A figure for the record, not a check.
  std::printf("figure: %s: Release to the callback's Release %llu ms\n",
              testing::UnitTest::GetInstance()->current_test_info()->name(),
              static_cast<unsigned long long>(platform::MonotonicMs() - start));
}

// The value of the first event "text:<prefix>...", "" when none came.
std::string TextAfter(Host& host, const std::string& prefix) {
  if (!host.recorder->WaitForPrefix("text:" + prefix)) return "";
  return support::WithPrefix(host.recorder->Events(), "text:" + prefix).front();
}

std::uint32_t PidOf(Host& host) {
  const std::string pid = TextAfter(host, "pid:");
  return pid.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(pid));
}

struct Names {
  std::string event, map;
};

// From the fake player's "names" op: "names:<event>|<map>".
Names NamesOf(Host& host) {
  const std::string names = TextAfter(host, "names:");
  const std::size_t bar = names.find('|');
  if (bar == std::string::npos) return {};
  return {names.substr(0, bar), names.substr(bar + 1)};
}

// The peak resident size of this process in KiB (VmHWM), 0 where unknown.
std::uint64_t PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// A line of the fake player's log starting with `prefix`, without it; ""
// after timeoutMs.
std::string LogLineAfter(const std::string& log, const std::string& prefix,
                         std::uint32_t timeoutMs = support::kWaitMs) {
  std::string value;
  support::WaitUntil([&] {
    for (const auto& line : support::ReadLines(log))
      if (line.compare(0, prefix.size(), prefix) == 0) {
        value = line.substr(prefix.size());
        return true;
      }
    return false;
  }, timeoutMs, 20);
  return value;
}

// A host process of its own (PlayerFaultHost.cpp) playing `script`.
class HostProcess {
 public:
  explicit HostProcess(const std::string& script) {
    const std::string base = support::NewLogPath();
    scriptFile_ = base + ".script";
    exitFile_ = base + ".exit";
    // Process ids repeat (under Wine from one run of the tests to the next),
    // and so do these names: an exit file left by an earlier run would end
    // the host at once.
    std::remove(exitFile_.c_str());
    std::ofstream(scriptFile_) << script;
    const std::string lib = platform::Utf16ToUtf8(support::TestFile("lib"));
    std::uint32_t error = 0;
    process_ = platform::Process::Start(support::TestFile(OZQ_FAULT_HOST_FILE_NAME),
                                        platform::Utf8ToUtf16("player_fault_host " + lib + " " +
                                                              scriptFile_ + " " + exitFile_),
                                        &error);
    EXPECT_TRUE(process_) << "cannot start the host process: " << error;
  }
  ~HostProcess() {
    if (process_) {
      int code = 0;
      if (!process_.Wait(0, &code)) process_.Kill();
      process_.Wait(5000, &code);
    }
    std::remove(scriptFile_.c_str());
    std::remove(exitFile_.c_str());
  }
  explicit operator bool() const { return static_cast<bool>(process_); }
  std::uint32_t Id() const { return process_.Id(); }
  bool Ended(int* code) { return process_.Wait(0, code); }

  void Kill() {
    process_.Kill();
    int code = 0;
    EXPECT_TRUE(process_.Wait(5000, &code)) << "the killed host is still there";
  }
  // Leaves main without Stop or Release.
  void Exit() {
    std::ofstream(exitFile_) << "exit\n";
    int code = -1;
    EXPECT_TRUE(process_.Wait(10000, &code)) << "the host did not exit";
  }

 private:
  std::string scriptFile_, exitFile_;
  platform::Process process_;
};

// ---- the rows ----

void HugeParameterList() {
  // First row: VmHWM is the peak of the whole process, which the rows after
  // it may raise.
  const std::uint64_t before = PeakResidentKiB();
  Host host;
  const std::uint64_t start = platform::MonotonicMs();
  Play(host, Script({Op("connect"), Op("bigparams", "\"bytes\":64000000"), Op("waitcommand", "\"timeout\":30000")}));
  // The library reads its pipe 1 KiB at a time.
  EXPECT_TRUE(host.recorder->WaitForEvent("text:after-big", support::BulkPipeBoundMs()))
      << "the session did not survive";
  std::printf("figure: HugeParameterList: the list and the text after it reached the host in %llu ms\n",
              static_cast<unsigned long long>(platform::MonotonicMs() - start));
  if (!support::IsWindows()) {
    const std::uint64_t growth = PeakResidentKiB() - before;
    EXPECT_LT(growth, 400u * 1024) << "peak resident size grew by " << growth << " KiB";
    std::printf("figure: HugeParameterList: peak resident size grew by %llu MiB\n",
                static_cast<unsigned long long>(growth / 1024));
  }
  StopAndRelease(host);
}

void ShrinkMapping() {
  // After the shrink the fake cannot write its own block any more (it would
  // fault itself), so it announces frames without writing them.
  Host host;
  Play(host, Script({Op("connect"), Op("announce"), Op("sync"),
                     Op("frame", "\"width\":8,\"height\":8,\"seed\":1,\"sync\":1"),
                     Op("shrinkmap", "\"size\":0"), Op("ready"), Op("sync"), Op("ready"), Op("sync"),
                     Op("text", "\"text\":\"after-shrink\""),
                     Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000")}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:shrinkmap:done"));
  EXPECT_TRUE(host.recorder->WaitForEvent("text:after-shrink")) << "the session did not go on";
  const auto frames = host.recorder->Frames();
  ASSERT_GE(frames.size(), 1u);
  EXPECT_EQ(frames[0].seed, 1);
  for (std::size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].seed, -1) << "frame " << i << " carries pixels of the shrunk block";
  EXPECT_TRUE(support::WithPrefix(host.recorder->Events(), "status:").empty());
  StopAndRelease(host);
}

void ShrinkEvent() {
  Host host;
  Play(host, Script({Op("connect"), Op("announce"), Op("sync"), Op("shrinkevent", "\"size\":0"),
                     Op("ready"), Op("text", "\"text\":\"after-shrink\""),
                     Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000")}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:shrinkevent:done"));
  EXPECT_TRUE(host.recorder->WaitForEvent("text:after-shrink"));
  StopAndRelease(host);
}

void FakeOwnerInEvent(int byte) {
  Host host;
  Play(host, Script({Op("connect"), Op("announce"), Op("sync"),
                     Op("frame", "\"width\":4,\"height\":2,\"seed\":3,\"sync\":1"),
                     Op("scribble", "\"what\":\"event\",\"byte\":" + std::to_string(byte)), Op("ready"),
                     Op("text", "\"text\":\"scribbled\""), Op("exit")}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:scribble:done"));
  EXPECT_TRUE(host.recorder->WaitForEvent("text:scribbled"));
  StopAndRelease(host);
}
void FakeOwnerInEventAllOnes() { FakeOwnerInEvent(0xFF); }
void FakeOwnerInEventAllZeros() { FakeOwnerInEvent(0x00); }

void NeverReads() {
  Host host;
  Play(host, Script({Op("connect"), Op("announce"), Op("sync"), Op("noread"),
                     Op("frame", "\"width\":4,\"height\":2,\"count\":150,\"gap\":20")}));
  // 100,000 commands at once into a pipe that nobody reads: each call
  // must return at once all the same.
  auto slowestMs = std::make_shared<std::atomic<std::uint64_t>>(0);
  VESTRAL_ZQ::OstraZQPlayer* player = host.player;
  const bool returned = support::RunBounded(
      [player, slowestMs] {
        for (int i = 0; i < 100000; ++i) {
          const std::uint64_t start = platform::MonotonicMs();
          player->SetVolume(0.5f);
          const std::uint64_t took = platform::MonotonicMs() - start;
          if (took > *slowestMs) *slowestMs = took;
        }
      },
      60000);
  if (!returned) {
    ADD_FAILURE() << "100,000 SetVolume calls did not return within 60 s; slowest so far "
                  << *slowestMs << " ms";
    host.Abandon();
    return;
  }
  EXPECT_LT(slowestMs->load(), 1000u) << "a SetVolume call blocked";
  EXPECT_TRUE(host.recorder->WaitForFrames(50)) << "frames stopped: " << host.recorder->FrameCount();
  StopAndRelease(host);
}

void Flood() {
  // The library lets at most 32 events of a session wait for the worker;
  // once Stop has been called, at most those, what its reader holds and a
  // few in flight may still arrive.
  constexpr std::size_t kAfterStopBudget = 64 + 4;
  constexpr int kCount = 2000;
  constexpr std::size_t kSize = 64 * 1024;
  Host host;
  host.recorder->onText = [](const std::string& text) {
    if (text.rfind("flood:", 0) == 0) support::Sleep(10);
  };
  Play(host, Script({Op("connect"), Op("flood", "\"count\":" + std::to_string(kCount) +
                                                    ",\"size\":" + std::to_string(kSize))}));
  const bool hundred = host.recorder->WaitFor(
      [](const std::vector<std::string>& events) {
        return support::WithPrefix(events, "text:flood:").size() >= 100;
      },
      30000);
  EXPECT_TRUE(hundred) << "the first 100 flood events did not come";
  host.recorder->Note("stop");
  StopAndRelease(host);

  std::size_t next = 0, afterStop = 0;
  bool stopped = false;
  for (const auto& event : host.recorder->Events()) {
    if (event == "note:stop") stopped = true;
    if (event.rfind("text:flood:", 0) != 0) continue;
    const std::string text = event.substr(5);
    ASSERT_EQ(text.compare(0, text.find(':', 6) + 1, "flood:" + std::to_string(next) + ":"), 0)
        << "flood event " << next << " lost or out of order: " << text.substr(0, 20);
    EXPECT_EQ(text.size(), kSize) << "flood event " << next;
    ++next;
    afterStop += stopped;
  }
  EXPECT_GE(next, 100u);
  EXPECT_LE(afterStop, kAfterStopBudget) << "flood events delivered after Stop";
  std::printf("figure: Flood: %zu events delivered, %zu of them after Stop; peak resident size "
              "of this process %llu MiB (the recorder keeps every event)\n",
              next, afterStop, static_cast<unsigned long long>(PeakResidentKiB() / 1024));
}

void IgnoresStop() {
  Host host;
  Play(host, Script({Op("connect"), Op("announce"), Op("sync"), Op("pid"), Op("ignorestop"),
                     Op("text", "\"text\":\"ignoring\"")}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:ignoring"));
  const std::uint32_t pid = PidOf(host);
  ASSERT_TRUE(support::ProcessRunning(pid));
  StopAndRelease(host);
  EXPECT_TRUE(support::WaitProcessGone(pid, kGoneMs)) << "the player outlived its session";
}

void LingersAfterItsSession() {
  Host host;
  Play(host, Script({Op("connect"), Op("pid"), Op("linger", "\"ms\":60000")}));
  const std::uint32_t pid = PidOf(host);
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(host.recorder->WaitForEvent("status:-2"));
  EXPECT_TRUE(support::WaitProcessGone(pid, kGoneMs)) << "the player outlived its session";
  StopAndRelease(host, false);
}

// The pid that the fake player of `host` logged, or 0 (a failure saying
// what the fake logged and how the host ended) when it never ran.
std::uint32_t FakePid(HostProcess& host, const std::string& log) {
  const std::string text = LogLineAfter(log, "sent:pid:");
  if (!text.empty()) return static_cast<std::uint32_t>(std::stoul(text));
  int code = 0;
  ADD_FAILURE() << "the fake player never ran; its log: " << ::testing::PrintToString(support::ReadLines(log))
                << (host.Ended(&code) ? "; the host ended with " + std::to_string(code)
                                      : std::string("; the host runs"));
  return 0;
}

// A host process plays a fake that outstays it, then is killed or exits.
void Orphan(const std::string& ending, bool kill) {
  const std::string log = support::NewLogPath();
  HostProcess other(Script({Op("connect"), Op("announce"), Op("sync"), Op("pid"), ending}, log));
  ASSERT_TRUE(other);
  const std::uint32_t pid = FakePid(other, log);
  ASSERT_NE(pid, 0u);
  if (kill) {
    other.Kill();
  } else {
    other.Exit();
  }
  EXPECT_TRUE(support::WaitProcessGone(pid, kGoneMs)) << "the player outlived its host";
}
void OrphanIgnoringStopAfterHostKilled() { Orphan(Op("ignorestop"), true); }
void OrphanIgnoringStopAfterHostExits() { Orphan(Op("ignorestop"), false); }
void OrphanLingeringAfterHostKilled() { Orphan(Op("linger", "\"ms\":60000"), true); }

void KilledHostLeavesNames() {
  const std::string log = support::NewLogPath();
  // Ends without removing its names once the host's pipes break.
  HostProcess other(Script({Op("connect"), Op("announce"), Op("sync"), Op("nocleanup"), Op("pid")}, log));
  ASSERT_TRUE(other);
  const std::uint32_t pid = FakePid(other, log);
  ASSERT_NE(pid, 0u);
  const std::string tag = support::IpcNameTag(other.Id());
  ASSERT_FALSE(support::NamedObjectsWith(tag).empty()) << "the killed host's session named nothing";
  other.Kill();
  ASSERT_TRUE(support::WaitProcessGone(pid, kGoneMs));

  Host host;
  Play(host, Script({Op("connect"), Op("announce"), Op("sync"), Op("text", "\"text\":\"started\""),
                     Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000")}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:started"));
  EXPECT_EQ(support::NamedObjectsWith(tag), std::vector<std::string>{}) << "left by the killed host";
  StopAndRelease(host);
  for (const auto& name : support::NamedObjectsWith(tag))  // so that failed runs do not pile up
    std::filesystem::remove(std::filesystem::path(platform::NamedObjectDirectory()) / name);
}

// The fake takes its frame lock for good, then ends in `ending`, leaving its
// names; the session must remove the block it was told of.
void LockHeld(const std::vector<std::string>& script) {
  const std::string log = support::NewLogPath();
  Host host;
  Play(host, Script(script, log));
  const Names names = NamesOf(host);
  ASSERT_FALSE(names.map.empty());
  EXPECT_TRUE(support::NamedObjectExists(platform::NamedObjectKind::Mapping, names.map));
  support::AppendLine(log, "go");
  EXPECT_TRUE(host.recorder->WaitForEvent("status:-2"));
  support::WaitUntil(
      [&] { return !support::NamedObjectExists(platform::NamedObjectKind::Mapping, names.map); },
      kGoneMs, 20);
  EXPECT_FALSE(support::NamedObjectExists(platform::NamedObjectKind::Mapping, names.map))
      << "the session's mapping was left behind";
  StopAndRelease(host, false);
  platform::FileMapping::RemoveName(platform::Utf8ToUtf16(names.map).c_str());
  platform::NamedEvent::RemoveName(platform::Utf8ToUtf16(names.event).c_str());
}
void LockHeldAt1001() {
  LockHeld({Op("connect"), Op("create"), Op("names"), Op("hold", "\"ms\":0,\"keep\":1"), Op("announce"),
            Op("sync"), Op("waitlog", "\"text\":\"go\""), Op("nocleanup"), Op("exit")});
}
void KilledHoldingLock() {
  LockHeld({Op("connect"), Op("announce"), Op("sync"), Op("names"), Op("hold", "\"ms\":0,\"keep\":1"),
            Op("waitlog", "\"text\":\"go\""), Op("crash")});
}

void AnotherSessionsNames() {
  Host a;
  Play(a, Script({Op("connect"), Op("announce"), Op("sync"), Op("names"),
                  Op("frame", "\"width\":4,\"height\":2,\"count\":600,\"gap\":20"),
                  Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000")}));
  const Names names = NamesOf(a);
  ASSERT_FALSE(names.event.empty());
  ASSERT_TRUE(a.recorder->WaitForFrames(5));
  {
    Host b;
    Play(b, Script({Op("connect"), Op("announcenames", "\"event\":" + Quote(names.event) +
                                                           ",\"map\":" + Quote(names.map)),
                    Op("sync"), Op("text", "\"text\":\"announced\""), Op("exit")}));
    EXPECT_TRUE(b.recorder->WaitForEvent("text:announced"));
    EXPECT_TRUE(b.recorder->WaitForEvent("status:-2"));
    StopAndRelease(b, false);
  }
  EXPECT_TRUE(support::NamedObjectExists(platform::NamedObjectKind::Event, names.event));
  EXPECT_TRUE(support::NamedObjectExists(platform::NamedObjectKind::Mapping, names.map));
  const std::size_t seen = a.recorder->FrameCount();
  EXPECT_TRUE(a.recorder->WaitForFrames(seen + 20, 5000))
      << "A stopped delivering frames at " << a.recorder->FrameCount();
  StopAndRelease(a);
}

void StatusBurst() {
  Host host;
  Play(host, Script({Op("connect"), Op("statusburst", "\"code\":5,\"count\":100"),
                     Op("waitcommand", "\"name\":\"Stop\",\"timeout\":10000")}));
  ASSERT_TRUE(host.recorder->WaitForEvent("status:5"));
  Play(host, Script({Op("connect"), Op("text", "\"text\":\"next\""),
                     Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000")}));
  EXPECT_TRUE(host.recorder->WaitForEvent("text:next")) << "the next open did not start";
  support::Sleep(300);  // time for stray statuses of the burst to show
  std::size_t fives = 0;
  for (const auto& status : support::WithPrefix(host.recorder->Events(), "status:")) fives += status == "5";
  EXPECT_EQ(fives, 1u);
  StopAndRelease(host);
}

// The recorder's OnStatus opens the next session, with or without a Stop.
void OpenInsideOnStatus(bool stopFirst) {
  Host host;
  VESTRAL_ZQ::OstraZQPlayer* player = host.player;
  const std::string next = Script({Op("connect"), Op("text", "\"text\":\"second\""),
                                   Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000")});
  auto opened = std::make_shared<std::atomic<bool>>(false);
  host.recorder->onStatus = [player, next, stopFirst, opened](int32_t code) {
    if (code != 7 || opened->exchange(true)) return;
    if (stopFirst) player->Stop();
    player->PlayVideoUrl(next.c_str());
  };
  Play(host, Script({Op("connect"), Op("status", "\"code\":7"),
                     Op("waitcommand", "\"name\":\"Stop\",\"timeout\":10000")}));
  ASSERT_TRUE(host.recorder->WaitForEvent("status:7"));
  EXPECT_TRUE(host.recorder->WaitForEvent("text:second")) << "the session opened in OnStatus did not start";
  StopAndRelease(host);
}
void OpenInsideOnStatus() { OpenInsideOnStatus(false); }
void StopAndOpenInsideOnStatus() { OpenInsideOnStatus(true); }

// Records that are no records: no magic, a later version, a huge size,
// random bytes; then zeros. Every frame comes with its pixels and without
// frame info, and the session goes on.
void GarbageFrameRecords() {
  Host host;
  std::vector<std::string> ops{Op("connect"), Op("announce"), Op("sync")};
  const char* spoils[] = {"magic", "version", "size", "random", "none"};
  int seed = 80;
  for (const char* spoil : spoils)
    ops.push_back(Op("frame", "\"sync\":1,\"width\":4,\"height\":2,\"seed\":" + std::to_string(seed++) +
                                  ",\"record\":\"" + spoil + "\""));
  ops.push_back(Op("text", "\"text\":\"after-garbage\""));
  ops.push_back(Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000"));
  Play(host, Script(ops));
  EXPECT_TRUE(host.recorder->WaitForEvent("text:after-garbage")) << "the session did not go on";
  // A slow worker may lose older frames in the pool, never the newest.
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.seed == 84; }));
  int last = 79;
  for (const auto& frame : host.recorder->Frames()) {
    EXPECT_GT(frame.seed, last) << "a frame without its pixels, or out of order";
    last = frame.seed;
    EXPECT_FALSE(frame.hasInfo) << spoils[frame.seed - 80];
  }
  StopAndRelease(host);
}

// Plays `flood` (ops between a first frame, seed 7, and a last, seed 8) to
// a player that offered the frame events: the session goes on after it,
// and every frame that comes is whole-sized.
void FloodFrameEvents(const std::vector<std::string>& flood) {
  Host host;
  std::vector<std::string> ops{Op("connect"), Op("announce", "\"signals\":1"), Op("sync"),
                               Op("frame", "\"width\":64,\"height\":36,\"seed\":7")};
  ops.insert(ops.end(), flood.begin(), flood.end());
  ops.push_back(Op("frame", "\"width\":64,\"height\":36,\"seed\":8"));
  ops.push_back(Op("text", "\"text\":\"after-flood\""));
  ops.push_back(Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000"));
  Play(host, Script(ops));
  EXPECT_TRUE(host.recorder->WaitForEvent("text:after-flood")) << "the session did not go on";
  EXPECT_FALSE(host.recorder->WaitForEvent("text:signals:off", 0)) << "the library did not take the events";
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.seed == 8; }));
  for (const auto& frame : host.recorder->Frames()) {
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 36);
  }
  StopAndRelease(host);
}

// A player that sets "written" without end, with 1003s between: the
// library copies what is there each time (a frame the player writes
// meanwhile may come torn, since on the events the library keeps out of
// the block only on the player's word), the session's other messages still
// come, and Stop and Release end it.
void FrameEventFlood() {
  FloodFrameEvents({Op("floodsignals", "\"count\":20000"), Op("frame", "\"width\":64,\"height\":36,\"seed\":8"),
                    Op("floodsignals", "\"count\":20000")});
}

// The same with the block unmapped and mapped again after every "written",
// and the frame lock set by the player each time: the copy on the event and
// the unmap never meet in the block.
void FrameEventFloodWhileUnmapping() {
  FloodFrameEvents({Op("floodsignals", "\"count\":3000,\"unmap\":1"), Op("sync")});
}

struct Row {
  const char* name;
  const char* linuxOnly;  // why the row exists on Linux only; null: everywhere
  void (*run)();
};

std::ostream& operator<<(std::ostream& os, const Row& row) { return os << row.name; }

constexpr const char* kNoShrink = "a Windows section cannot shrink";
constexpr const char* kNoFiles = "on Windows named objects are no files";

// HugeParameterList first (see there). The rows that may fault the host
// come last: a crash ends the executable, and so hides the fewest rows.
const Row kRows[] = {
    {"HugeParameterList", nullptr, HugeParameterList},
    {"NeverReads", nullptr, NeverReads},
    {"Flood", nullptr, Flood},
    {"IgnoresStop", nullptr, IgnoresStop},
    {"LingersAfterItsSession", nullptr, LingersAfterItsSession},
    {"OrphanIgnoringStopAfterHostKilled", nullptr, OrphanIgnoringStopAfterHostKilled},
    {"OrphanIgnoringStopAfterHostExits", nullptr, OrphanIgnoringStopAfterHostExits},
    {"OrphanLingeringAfterHostKilled", nullptr, OrphanLingeringAfterHostKilled},
    {"KilledHostLeavesNames", kNoFiles, KilledHostLeavesNames},
    {"LockHeldAt1001", kNoFiles, LockHeldAt1001},
    {"KilledHoldingLock", kNoFiles, KilledHoldingLock},
    {"AnotherSessionsNames", kNoFiles, AnotherSessionsNames},
    {"StatusBurst", nullptr, StatusBurst},
    {"GarbageFrameRecords", nullptr, GarbageFrameRecords},
    {"FrameEventFlood", nullptr, FrameEventFlood},
    {"FrameEventFloodWhileUnmapping", nullptr, FrameEventFloodWhileUnmapping},
    {"OpenInsideOnStatus", nullptr, OpenInsideOnStatus},
    {"StopAndOpenInsideOnStatus", nullptr, StopAndOpenInsideOnStatus},
    {"FakeOwnerInEventAllOnes", kNoFiles, FakeOwnerInEventAllOnes},
    {"FakeOwnerInEventAllZeros", kNoFiles, FakeOwnerInEventAllZeros},
    {"ShrinkEvent", kNoShrink, ShrinkEvent},
    {"ShrinkMapping", kNoShrink, ShrinkMapping},
};

class PlayerFault : public testing::TestWithParam<Row> {};

TEST_P(PlayerFault, HostLivesAndTheSessionEnds) {
  const Row& row = GetParam();
  if (row.linuxOnly != nullptr && !!support::IsWindows()) GTEST_SKIP() << row.linuxOnly;
  row.run();
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerFault, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
