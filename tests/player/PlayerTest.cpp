// The library end to end, loaded at run time like a host loads it, with the
// scripted fake player as its player process.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <thread>

#include "platform/ModulePath.h"
#include "tests/support/Harness.h"

using support::Host;
using support::Script;
using support::WithPrefix;

namespace {

// Ops of the fake player's script.
const std::string kConnect = R"({"op":"connect"})";
// Announces the event and the mapping, and waits until the library has
// mapped the block.
const std::string kAnnounce = R"({"op":"announce"},{"op":"sync"})";
const std::string kReport = R"({"op":"report"})";
// Keeps the fake process alive until the host's or the library's own Stop arrives; steps placed
// after it run once the session has been stopped.
const std::string kWaitStop = R"({"op":"waitcommand","name":"Stop"})";
const std::string kDisconnectAndExit = R"({"op":"disconnect"},{"op":"exit","code":0})";

// support::Quote has to supply the surrounding quotes as well as the escapes, since the JSON here
// adds none. The text comes back in the recorder as "text:" plus the text, which makes it a marker
// for how far the script has got.
std::string Text(const std::string& text) { return R"({"op":"text","text":)" + support::Quote(text) + "}"; }
// Writes to the script's log file instead of the wire, so a test can follow the fake even when the
// library is not connected yet or no longer passes events on.
std::string Log(const std::string& text) { return R"({"op":"log","text":)" + support::Quote(text) + "}"; }
// The seed identifies the frame at the other end: Frame(2, 2, 9) is recorded as "frame:2x2#9".
std::string Frame(int width, int height, int seed) {
  return R"({"op":"frame","sync":1,"width":)" + std::to_string(width) + R"(,"height":)" +
         std::to_string(height) + R"(,"seed":)" + std::to_string(seed) + "}";
}
// For sizes the library must ignore: the header alone is enough to have them refused, and there is
// no seed because nothing may arrive.
std::string HeaderOnlyFrame(int width, int height) {
  return R"({"op":"frame","sync":1,"headeronly":1,"width":)" + std::to_string(width) +
         R"(,"height":)" + std::to_string(height) + "}";
}

void Play(Host& host, const std::string& document) { host->SendCommand("Play", document.c_str()); }

std::string PlayerName(const std::string& base) { return support::IsWindows() ? base + ".exe" : base; }

// The prefix is cut off, so tests compare bare values such as "4x2#2", in the order of arrival.
std::vector<std::string> FrameEvents(support::Recorder* r) { return WithPrefix(r->Events(), "frame:"); }

// With key "exe" this finds events like "text:exe:NAME" and returns NAME. The index picks among
// several reports, as the recorder keeps the events of all sessions of its host. "<missing>" keeps
// a report that never came apart from one that is empty, and lets the comparison fail with a
// readable value.
std::string ReportOf(support::Recorder* r, const std::string& key, std::size_t index = 0) {
  const auto values = WithPrefix(r->Events(), "text:" + key + ":");
  return index < values.size() ? values[index] : "<missing>";
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& e : v)
    if (e == s) return true;
  return false;
}

// ---------------------------------------------------------------------------

struct OpenCase {
  // Names the case in failure output through SCOPED_TRACE.
  const char* what;
  std::function<void(VESTRAL_ZQ::OstraZQPlayer*)> open;
  // Expected text of the "videoinfo" report, compared character by character, so spacing and
  // member order count.
  std::string document;
  // Base name only; PlayerName adds ".exe" on Windows.
  std::string executable;
};

// The entry point alone decides the executable: URLs and the Play command start ZQVideoPlayer,
// files and streams start OstraZQPlayerApp. Each case gets a host of its own, so ReportOf at index
// 0 can't pick up a report of the case before.
TEST(PlayerOpen, DocumentsAndExecutables) {
  // The file number is appended after the caller's members, so {"a":"b"} with 1 becomes
  // {"a":"b","file":1}, and info that already has a "file" keeps it in front of the new one. Info
  // that is no JSON object is left out altogether. For streams, the seventh argument ends up last
  // as statLogExtraInfo and the eighth goes before it as platform; the case with distinct letters
  // pins that crossing down.
  const std::vector<OpenCase> cases = {
      {"video url", [](auto* p) { p->PlayVideoUrl("rtmp://a/b"); },
       R"({"videourl":"rtmp://a/b"})", "ZQVideoPlayer"},
      {"null video url", [](auto* p) { p->PlayVideoUrl(nullptr); }, R"({"videourl":""})",
       "ZQVideoPlayer"},
      {"file, null info", [](auto* p) { p->PlayFile(7, nullptr); }, R"({"file":7})",
       "OstraZQPlayerApp"},
      {"file, info not JSON", [](auto* p) { p->PlayFile(7, "not json"); }, R"({"file":7})",
       "OstraZQPlayerApp"},
      {"file, info not an object", [](auto* p) { p->PlayFile(7, "[1,2]"); }, R"({"file":7})",
       "OstraZQPlayerApp"},
      {"file, info object", [](auto* p) { p->PlayFile(1, R"({"a":"b"})"); },
       R"({"a":"b","file":1})", "OstraZQPlayerApp"},
      {"file, info with file", [](auto* p) { p->PlayFile(2, R"({"file":9})"); },
       R"({"file":9,"file":2})", "OstraZQPlayerApp"},
      {"stream, empty", [](auto* p) { p->PlayStream("", "", "", "", "", "", "", "", 3); },
       R"({"playurl":"","src":"","wze":"","uid":"","sid":"","vbrname":"","platform":"","client_type":3,"statLogExtraInfo":""})",
       "OstraZQPlayerApp"},
      {"stream, member order",
       [](auto* p) { p->PlayStream("u", "s", "w", "i", "d", "v", "x", "p", -1); },
       R"({"playurl":"u","src":"s","wze":"w","uid":"i","sid":"d","vbrname":"v","platform":"p","client_type":-1,"statLogExtraInfo":"x"})",
       "OstraZQPlayerApp"},
      {"Play command", [](auto* p) { p->SendCommand("Play", R"({"x": 1})"); }, R"({"x": 1})",
       "ZQVideoPlayer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    c.open(host.player);
    // Only "exe" is waited for, while "videoinfo" is read right after it, so the fake must report
    // "exe" later than "videoinfo".
    ASSERT_TRUE(host.recorder->WaitForPrefix("text:exe:"));
    EXPECT_EQ(ReportOf(host.recorder, "videoinfo"), c.document);
    EXPECT_EQ(ReportOf(host.recorder, "exe"), PlayerName(c.executable));
    host->Stop();
  }
}

TEST(PlayerOpen, CommandLineCarriesNamePidAndBase64) {
  Host host;
  // With no document, nothing stands between the two spaces that follow /videoinfo in the pattern
  // below.
  host->SendCommand("Play", "");  // an empty document
  ASSERT_TRUE(host.recorder->WaitForPrefix("text:cmdline:"));
  const std::string line = ReportOf(host.recorder, "cmdline");
  // Group 1 is the whole channel name, group 2 the host's process id inside it as eight hex
  // digits, group 3 the same id in decimal: process 4660 gives 00001234 and 4660. regex_match
  // needs the entire line to fit, so an extra argument fails too.
  const std::regex form(
      R"(/ipc (OSTRAZQPLAYERIPC([0-9A-F]{8})[0-9A-F]{8}[0-9A-F]{4,}) /pid ([0-9]+) /videoinfo  /initstatus e30=)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, form)) << line;
  EXPECT_EQ(std::stoul(m[2].str(), nullptr, 16), support::OwnProcessId());
  EXPECT_EQ(std::stoul(m[3].str()), support::OwnProcessId());
  EXPECT_EQ(ReportOf(host.recorder, "videoinfo"), "");
  EXPECT_EQ(ReportOf(host.recorder, "initstatus"), "{}");
  host->Stop();
}

TEST(PlayerCommands, PayloadsCrossTheWireExactly) {
  Host host;
  host->SendCommand("Play", "");
  // The report proves that the session is up, so the commands below go to a running player.
  ASSERT_TRUE(host.recorder->WaitForPrefix("text:exe:"));
  // 0.5 and 12.25 are exact in binary and need at most two decimals, so the expected "0.50" and
  // "12.25" don't depend on rounding.
  host->SetVolume(0.5f);
  host->Seek(12.25f);
  host->SetVolume(std::nanf(""));     // not finite: dropped
  host->Seek(INFINITY);               // not finite: dropped
  host->Pause();
  host->Resume();
  host->Refresh();
  host->SetLoopCount(-1);
  host->SetVbr("hd");
  host->SetVbr("a\"b\\c");
  // A null string goes out as an empty one; the command itself is not dropped.
  host->SetVbr(nullptr);
  host->SendCommand("play", "{}");    // only "Play" opens
  host->SendCommand("SetInitStatus", R"({"p":1})");  // kept, never sent
  host->SendCommand("Custom", R"({"k":[1,2]})");
  host->SendCommand("End", "");
  // Commands arrive in the order they were sent, so once End is here everything before it has been
  // recorded.
  ASSERT_TRUE(host.recorder->WaitForEvent("text:cmd:End|"));
  // Each entry is the command's name, a bar and its payload. Comparing the whole list also proves
  // the absences: no entry for the two values that are not finite, and none for SetInitStatus.
  const std::vector<std::string> expected = {
      R"(SetVolume|{"value": 0.50})", R"(Seek|{"value": 12.25})", "Pause|", "Resume|", "Refresh|",
      R"(SetLoopCount|{"loopCount": -1})", R"(SetVbr|{"vbr":"hd"})", R"(SetVbr|{"vbr":"a\"b\\c"})",
      R"(SetVbr|{"vbr":""})", "play|{}", R"(Custom|{"k":[1,2]})", "End|"};
  EXPECT_EQ(WithPrefix(host.recorder->Events(), "text:cmd:"), expected);
  host->Stop();
}

TEST(PlayerCommands, InitialStatusLastsUntilAStop) {
  Host host;
  auto reports = [&] { return WithPrefix(host.recorder->Events(), "text:initstatus:"); };
  // The count runs over all sessions of this host, because the recorder is not cleared between
  // them: the first open waits for 1, the second for 2, the third for 3.
  auto waitReports = [&](std::size_t n) {
    return host.recorder->WaitFor(
        [n](const auto& e) { return WithPrefix(e, "text:initstatus:").size() >= n; });
  };
  // Set before any session exists, so the first open takes it along.
  host->SendCommand("SetInitStatus", R"({"pos":5})");
  host->SendCommand("Play", "");
  ASSERT_TRUE(waitReports(1));
  host->SendCommand("SetInitStatus", R"({"pos":6})");  // lost: a stop follows before the next open
  host->Stop();
  host->SendCommand("Play", "");
  ASSERT_TRUE(waitReports(2));
  host->Stop();
  host->Stop();  // no session: keeps the initial status as it is
  host->SendCommand("SetInitStatus", R"({"pos":7})");
  host->SendCommand("Play", "");
  ASSERT_TRUE(waitReports(3));
  // The middle open reports "{}", the default: the stop before it discarded {"pos":6}, and
  // {"pos":5} did not come back either.
  EXPECT_EQ(reports(), (std::vector<std::string>{R"({"pos":5})", "{}", R"({"pos":7})"}));
  host->Stop();
}

TEST(PlayerCommands, CommandsBeforeTheConnectionArriveFirstAndInOrder) {
  Host host;
  const std::string log = support::NewLogPath();
  // The 300 ms before the connect step are the window in which Pause and SetLoopCount are sent
  // with nobody at the other end yet. The last step keeps the process there until End has come.
  Play(host, Script({R"({"op":"wait","ms":300})", kConnect, Log("connected"),
                                     R"({"op":"waitcommand","name":"End"})"},
                                    log));
  host->Pause();
  host->SetLoopCount(2);
  // Resume must follow the connection, so that the test covers the passage from held commands to
  // those sent directly.
  ASSERT_TRUE(support::WaitForLine(log, "connected"));
  host->Resume();
  host->SendCommand("End", "");
  ASSERT_TRUE(host.recorder->WaitForEvent("text:cmd:End|"));
  EXPECT_EQ(WithPrefix(host.recorder->Events(), "text:cmd:"),
            (std::vector<std::string>{"Pause|", R"(SetLoopCount|{"loopCount": 2})", "Resume|", "End|"}));
  host->Stop();
}

TEST(PlayerCommands, StopBeforeTheConnectionReachesThePlayerProcess) {
  Host host;
  const std::string log = support::NewLogPath();
  // The script has no step that waits for Stop, so the evidence is the fake's own log: it notes
  // the command it got and its exit code.
  Play(host, Script({R"({"op":"wait","ms":300})", kConnect}, log));
  host->Stop();
  EXPECT_TRUE(support::WaitForLine(log, "got:Stop|"));
  EXPECT_TRUE(support::WaitForLine(log, "exiting:0"));
}

// Only the order within one thread is promised; how the A and B commands interleave is left open,
// hence one counter for each tag.
TEST(PlayerCommands, TwoHostThreadsKeepTheirOwnOrder) {
  Host host;
  host->SendCommand("Play", "");
  ASSERT_TRUE(host.recorder->WaitForPrefix("text:exe:"));
  auto post = [&](const std::string& tag) {
    for (int i = 0; i < 100; ++i) host->SendCommand((tag + std::to_string(i)).c_str(), "");
  };
  std::thread a(post, "A"), b(post, "B");
  a.join();
  b.join();
  // Sent after both joins, so it comes behind all 200 commands and marks their end.
  host->SendCommand("End", "");
  ASSERT_TRUE(host.recorder->WaitForEvent("text:cmd:End|"));
  // Each counter is the next number due: after "A4|" only "A5|" will do, so a loss, a repeat or a
  // swap shows up at once. The totals checked after the loop catch commands missing from the tail.
  int nextA = 0, nextB = 0;
  for (const auto& cmd : WithPrefix(host.recorder->Events(), "text:cmd:")) {
    if (cmd[0] == 'A') {
      EXPECT_EQ(cmd, "A" + std::to_string(nextA++) + "|");
    } else if (cmd[0] == 'B') {
      EXPECT_EQ(cmd, "B" + std::to_string(nextB++) + "|");
    }
  }
  EXPECT_EQ(nextA, 100);
  EXPECT_EQ(nextB, 100);
  host->Stop();
}

// Frames -------------------------------------------------------------------

struct StreamCase {
  const char* what;
  std::string op;  // the fake's frames, numbered 0 to kStreamCount - 1
  bool every;      // every frame must arrive
  // Cases that leave this out get the plain announcement, without the frame events.
  std::string announce = kAnnounce;
};

const std::string kAnnounceSignals = R"({"op":"announce","signals":1},{"op":"sync"})";

// At 50 frames a second the paced streams take 120 / 50 = 2.4 seconds, well inside the 60 second
// wait for "sent".
constexpr int kStreamCount = 120;

// Frames numbered by the fake (the pattern's seed, or the sequence number
// its "stream" op stamps): none may come twice or out of order, and none may
// be lost where the player gives the library time to take each frame: a
// plain 1003 answered by a request of its own before the next write, or a
// 1003 sent as a request. (A plain 1003 with nothing after it gives the
// library no such time; the benchmark shows what that costs.) With the
// frame events the library copies each frame on "written" and answers on
// "copied", no 1003 at all.
TEST(PlayerFrames, NumberedFramesArriveOnceAndInOrder) {
  const std::string count = std::to_string(kStreamCount);
  const StreamCase cases[] = {
      {"plain, each answered before the next",
       R"({"op":"frame","width":16,"height":8,"sync":1,"gap":10,"count":)" + count + "}", true},
      {"request, paced",
       R"({"op":"stream","width":64,"height":36,"fps":50,"request":1,"count":)" + count + "}", true},
      {"request, as fast as it can",
       R"({"op":"stream","width":64,"height":36,"fps":0,"request":1,"count":)" + count + "}", false},
      {"frame events, paced",
       R"({"op":"stream","width":64,"height":36,"fps":50,"signals":1,"count":)" + count + "}", true,
       kAnnounceSignals},
      {"frame events, as fast as they go",
       R"({"op":"stream","width":64,"height":36,"fps":0,"signals":1,"count":)" + count + "}", false,
       kAnnounceSignals},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    Play(host, Script({kConnect, c.announce, c.op, Text("sent"), kWaitStop}));
    const bool sent = host.recorder->WaitForEvent("text:sent", 60000);
    const auto events = host.recorder->Events();
    // Checked in every case, over the events up to "sent".
    EXPECT_EQ(std::count(events.begin(), events.end(), "text:signals:off"), 0);
    // Without "sent" there is no point in waiting for frames, so the && skips that wait.
    const bool all = sent && (!c.every || host.recorder->WaitForFrames(kStreamCount));
    // How many frames survive at full speed is not known, so there is no count to wait for, only
    // time.
    if (!c.every) support::Sleep(200);  // the last frames on their way
    // Comes before the assertions, which leave the test when they fail, so a failed case still
    // stops its session.
    host->Stop();
    ASSERT_TRUE(sent);
    std::vector<std::int64_t> numbers;
    // A frame with the fake's pattern carries its number as the seed; one from the "stream" op has
    // a negative seed and is numbered by its sequence.
    for (const auto& f : host.recorder->Frames()) numbers.push_back(f.seed >= 0 ? f.seed : f.sequence);
    ASSERT_FALSE(numbers.empty());
    // Strictly greater rules out repeats and reordering but allows gaps: 3, 5 passes, while 3, 3
    // and 5, 3 fail.
    for (std::size_t i = 1; i < numbers.size(); ++i)
      ASSERT_GT(numbers[i], numbers[i - 1]) << "at " << i << ": " << ::testing::PrintToString(numbers);
    // 120 strictly increasing whole numbers that start at 0 and end at 119 can only be 0 to 119
    // without a gap, so these checks together prove that nothing was lost.
    if (c.every) {
      EXPECT_TRUE(all) << ::testing::PrintToString(numbers);
      EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kStreamCount));
      EXPECT_EQ(numbers.front(), 0);
      EXPECT_EQ(numbers.back(), kStreamCount - 1);
    }
  }
}

TEST(PlayerFrames, ThreeFramesBeforeTheWorkerTakesAnyDropTheFirst) {
  Host host;
  // The log works in both directions: the worker appends "blocked", which the script waits for,
  // and the script appends "copied", which the worker waits for.
  const std::string log = support::NewLogPath();
  // The worker is held inside OnTextEvent("block") until the fake player has
  // written its three frames and seen them handled, so all three were copied
  // before the worker could take one.
  host.recorder->onText = [&](const std::string& text) {
    // Other texts must pass straight through, among them the fake's "reply:" text for its request.
    if (text != "block") return;
    support::AppendLine(log, "blocked");
    support::WaitForLine(log, "copied");
  };
  // Seed 1 with count 3 gives frames 1, 2 and 3. The request after them is answered only when the
  // library has got past them, so "copied" can't be logged too early.
  Play(host, Script({kConnect, kAnnounce, Text("block"), R"({"op":"waitlog","text":"blocked"})",
                                    R"({"op":"frame","sync":1,"width":4,"height":2,"seed":1,"count":3})",
                                    R"({"op":"send","flags":1,"reply":1,"params":[{"int":0}]})",
                                    Log("copied"), kWaitStop},
                                   log));
  ASSERT_TRUE(host.recorder->WaitFor([](const auto& e) { return WithPrefix(e, "frame:").size() >= 2; }));
  // Two frames are already there; the pause gives a third the time to show up and fail the
  // comparison.
  support::Sleep(200);
  EXPECT_EQ(FrameEvents(host.recorder), (std::vector<std::string>{"4x2#2", "4x2#3"}));
  host->Stop();
}

TEST(PlayerFrames, LargestFrameDeliveredExactlyAndOversizedOrEmptyIgnored) {
  Host host;
  // 3840x2160 is 8,294,400 pixels and must arrive; 4096x2048 is 8,388,608, just 94,208 more, and
  // must not. For -4 by -4 the product is a harmless-looking 16, so each side has to be checked by
  // itself. The 2x2 frame at the end shows that the refused ones did not disturb the path.
  Play(host, Script({kConnect, kAnnounce, Frame(3840, 2160, 5), HeaderOnlyFrame(4096, 2048),
                                    HeaderOnlyFrame(0, 16), HeaderOnlyFrame(16, 0), HeaderOnlyFrame(-4, -4),
                                    Frame(2, 2, 9), Text("end"), kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:end"));
  ASSERT_TRUE(host.recorder->WaitFor([](const auto& e) { return WithPrefix(e, "frame:").size() >= 2; }));
  support::Sleep(100);
  EXPECT_EQ(FrameEvents(host.recorder), (std::vector<std::string>{"3840x2160#5", "2x2#9"}));
  host->Stop();
}

TEST(PlayerFrames, FrameMessagesBeforeTheEventOrWithoutAViewDoNothing) {
  Host host;
  // Takes the announcement apart. Frame 1 comes before the event is known, frames 2 and 4 while
  // the block is unmapped, so all three are lost. Frame 3 has both event and view. Mapping twice
  // in a row must leave a usable view, which frame 5 proves.
  Play(host, Script({kConnect, R"({"op":"create"})", R"({"op":"map"})", R"({"op":"unmap"})",
                            Frame(2, 2, 1), R"({"op":"event"})", Frame(2, 2, 2), R"({"op":"map"})",
                            Frame(2, 2, 3), R"({"op":"unmap"})", Frame(2, 2, 4), R"({"op":"map"})",
                            R"({"op":"map"})", Frame(2, 2, 5), Text("end"), kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:end"));
  // The result is not checked, since the comparison below fails with the actual list if a frame is
  // absent.
  host.recorder->WaitFor([](const auto& e) { return WithPrefix(e, "frame:").size() >= 2; }, 2000);
  EXPECT_EQ(FrameEvents(host.recorder), (std::vector<std::string>{"2x2#3", "2x2#5"}));
  host->Stop();
}

TEST(PlayerFrames, FramesAnnouncedWhileThePlayerHoldsTheLockAreLost) {
  Host host;
  // The frames announced during the hold must vanish without blocking later ones: frame 7, written
  // after the lock is free, is the only one expected.
  Play(host, Script({kConnect, kAnnounce, R"({"op":"hold","ms":300,"ready":3})",
                                    Frame(2, 2, 7), Text("end"), kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:end"));
  host.recorder->WaitFor([](const auto& e) { return !WithPrefix(e, "frame:").empty(); }, 2000);
  support::Sleep(100);
  EXPECT_EQ(FrameEvents(host.recorder), (std::vector<std::string>{"2x2#7"}));
  host->Stop();
}

TEST(PlayerFrames, NoFramesOnceTheSessionIsStopped) {
  Host host;
  const std::string log = support::NewLogPath();
  // Everything after the wait for Stop is sent by a process that is still alive and connected, so
  // only the library can keep frame 2 and the text from the host.
  Play(host, Script({kConnect, kAnnounce, Frame(2, 2, 1), kWaitStop, Frame(2, 2, 2),
                                    Text("late"), Log("late-sent")},
                                   log));
  ASSERT_TRUE(host.recorder->WaitForEvent("frame:2x2#1"));
  host->Stop();
  // Has to go through the log, because the text sent just before it must not reach the host.
  ASSERT_TRUE(support::WaitForLine(log, "late-sent"));
  support::Sleep(200);
  EXPECT_EQ(FrameEvents(host.recorder), (std::vector<std::string>{"2x2#1"}));
  EXPECT_FALSE(Contains(host.recorder->Events(), "text:late"));
}

// Messages -----------------------------------------------------------------

TEST(PlayerMessages, MalformedAndUnknownMessagesChangeNothing) {
  Host host;
  // Message 1006 carries a text, which makes it the probe here. An integer in place of the text
  // yields an empty one, a notification yields nothing, and a request is both delivered and
  // answered, the answer coming back as "reply:int:0". The message id makes no difference, as id
  // 77 shows. Junk between messages must not swallow the one after it.
  Play(host, Script({
      kConnect,
      R"({"op":"send","params":[]})",
      R"({"op":"send","params":[{"str":"1006"},{"str":"x"}]})",
      R"({"op":"send","params":[{"int":1006}]})",                     // too short
      R"({"op":"send","params":[{"int":1005}]})",                     // too short
      R"({"op":"send","params":[{"int":1004},{"str":"Stop"},{"str":""}]})",  // ignored
      R"({"op":"send","params":[{"int":1006},{"int":5}]})",           // text of another kind: ""
      R"({"op":"send","flags":4,"params":[{"int":1006},{"str":"notified"}]})",  // notify: ignored
      R"({"op":"send","flags":1,"reply":1,"params":[{"int":1006},{"str":"asked"}]})",
      R"({"op":"send","id":77,"params":[{"int":1006},{"str":"id77"}]})",
      R"({"op":"raw","text":"]junk[\\Q[]"})",
      R"({"op":"send","params":[{"int":1006},{"str":"after junk"}]})",
      kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:after junk"));
  // The full list is compared, so a text from any of the messages to be ignored would show up as
  // an extra entry.
  EXPECT_EQ(WithPrefix(host.recorder->Events(), "text:"),
            (std::vector<std::string>{"", "asked", "reply:int:0", "id77", "after junk"}));
  host->Stop();
}

// Sessions and status ------------------------------------------------------

TEST(PlayerSessions, StatusIsReportedThenTheSessionStopsWithoutMinusTwo) {
  Host host;
  const std::string log = support::NewLogPath();
  Play(host, Script({kConnect, R"({"op":"status","code":7})", kWaitStop}, log));
  ASSERT_TRUE(host.recorder->WaitForEvent("status:7"));
  // The host never calls Stop in this test: the library sends it by itself in answer to the
  // status.
  ASSERT_TRUE(support::WaitForLine(log, "got:Stop|"));
  ASSERT_TRUE(support::WaitForLine(log, "exiting:0"));
  // The process has exited by now; if its end were still going to be reported as -2, it would come
  // within this time.
  support::Sleep(300);
  EXPECT_EQ(WithPrefix(host.recorder->Events(), "status:"), (std::vector<std::string>{"7"}));
}

TEST(PlayerSessions, StatusEndsTheSessionAtOnceSoALaterDisconnectGivesNoMinusTwo) {
  Host host;
  const std::string log = support::NewLogPath();
  // Holds the status callback until the process is gone, so the disconnect happens while status 9
  // is still being delivered. That is the tightest case for a stray -2.
  host.recorder->onStatus = [&](int32_t code) {
    if (code != 9) return;
    support::WaitForLine(log, "exiting:0");
    support::Sleep(1000);  // let the endpoint see the closed pipe first
  };
  Play(host, Script({kConnect, R"({"op":"status","code":9})", kDisconnectAndExit}, log));
  ASSERT_TRUE(host.recorder->WaitForEvent("status:9"));
  host.Release();
  // Release is the last callback, so the list of statuses is final after it and needs no extra
  // pause.
  ASSERT_TRUE(host.recorder->WaitForRelease());
  EXPECT_EQ(WithPrefix(host.recorder->Events(), "status:"), (std::vector<std::string>{"9"}));
}

TEST(PlayerSessions, OpenFromInsideOnStatusMinusTwoWorks) {
  Host host;
  // Allows one reopening only; a -2 from the second session must not start a third.
  bool reopened = false;
  host.recorder->onStatus = [&](int32_t code) {
    if (code == -2 && !reopened) {
      reopened = true;
      host->SendCommand("Play", "");
    }
  };
  Play(host, Script({kConnect, kDisconnectAndExit}));
  // Scripted sessions send no "exe" report, so this one can only come from the session opened
  // inside the callback.
  ASSERT_TRUE(host.recorder->WaitForPrefix("text:exe:"));
  host->Stop();
}

TEST(PlayerSessions, SecondOpenWhileOneIsCurrentIsDropped) {
  Host host;
  const std::string second = support::NewLogPath();
  host->SendCommand("Play", "");
  // Sent while the first open is still queued or running; its log file would gain a line if its
  // process were ever started.
  Play(host, Script({kConnect, Log("second")}, second));
  ASSERT_TRUE(host.recorder->WaitForPrefix("text:exe:"));
  support::Sleep(500);
  EXPECT_TRUE(support::ReadLines(second).empty()) << "the second player process was started";
  host->Stop();
}

TEST(PlayerSessions, StopAndOpenQueuedTogetherReplaceTheSession) {
  Host host;
  const std::string first = support::NewLogPath();
  Play(host, Script({kConnect, Text("first"), kWaitStop}, first));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:first"));
  // No wait between this and the next open: the stop must take effect first, or the open would be
  // dropped as a second one.
  host->Stop();
  Play(host, Script({kConnect, Text("second"), kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:second"));
  EXPECT_TRUE(support::WaitForLine(first, "got:Stop|"));
  host->Stop();
}

TEST(PlayerSessions, PlayerProcessThatExitsBeforeConnectingEndsTheSession) {
  // An exit code of 3, one of 0 and a crash must all come out as -2: the code of the process is
  // not passed on as a status.
  const std::vector<std::string> scripts = {
      Script({R"({"op":"exit","code":3})"}),
      Script({R"({"op":"connect","pipes":"message"})", R"({"op":"wait","ms":200})", R"({"op":"exit","code":0})"}),
      Script({R"({"op":"crash"})"}),
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script);
    Host host;
    host->SendCommand("Play", script.c_str());
    ASSERT_TRUE(host.recorder->WaitForEvent("status:-2"));
    host->SendCommand("Play", "");  // the next open works
    ASSERT_TRUE(host.recorder->WaitForPrefix("text:exe:"));
    host->Stop();
  }
}

TEST(PlayerLifetime, ReleaseWithoutASessionReleasesTheCallbackOnce) {
  Host host;
  host.Release();
  ASSERT_TRUE(host.recorder->WaitForRelease());
  support::Sleep(100);
  // The list holds nothing but the release, so no status is made up for a session that never
  // existed, and the pause before it would reveal a second release.
  EXPECT_EQ(host.recorder->Events(), (std::vector<std::string>{"release"}));
}

TEST(PlayerLifetime, ReleaseWithARunningSessionWaitsForItsEnd) {
  Host host;
  const std::string log = support::NewLogPath();
  // The 400 ms after "connected" leave room for the host's Release while the script still has a
  // text to send.
  Play(host, Script({kConnect, Log("connected"), R"({"op":"wait","ms":400})",
                                    Text("still here"), kDisconnectAndExit},
                                   log));
  ASSERT_TRUE(support::WaitForLine(log, "connected"));
  host.Release();
  ASSERT_TRUE(host.recorder->WaitForRelease());
  support::Sleep(100);
  // Release does not stop the session: the text sent afterwards still arrives, then the -2 for the
  // process that left on its own, and the callback's release comes last.
  EXPECT_EQ(host.recorder->Events(), (std::vector<std::string>{"text:still here", "status:-2", "release"}));
  EXPECT_EQ(host.recorder->ReleaseCount(), 1);
}

}  // namespace
