// The extension beside the factory: each frame's record inside OnVideoFrame,
// the state that any thread reads without waiting, and the version. The
// fake player writes a record with every frame (25 per second of clip time,
// numbered from 0) unless its script spoils it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/Wire.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "tests/support/Harness.h"
#include "util/Strings.h"

using support::Host;
using support::Script;

namespace {

constexpr std::int64_t kFakeFrameUs = 40000;

std::string Op(const std::string& name, const std::string& members = "") {
  return "{\"op\":\"" + name + "\"" + (members.empty() ? "" : "," + members) + "}";
}
const std::string kConnect = Op("connect");
const std::string kAnnounce = Op("announce") + "," + Op("sync");
const std::string kWaitStop = Op("waitcommand", "\"name\":\"Stop\",\"timeout\":30000");

std::string Frames(int count, int seed, const std::string& more = "") {
  return Op("frame", "\"sync\":1,\"width\":4,\"height\":2,\"count\":" + std::to_string(count) +
                         ",\"seed\":" + std::to_string(seed) + (more.empty() ? "" : "," + more));
}

void Play(Host& host, const std::string& script) { host->SendCommand("Play", script.c_str()); }

OstraZQPlayerState StateOf(VESTRAL_ZQ::OstraZQPlayer* player) {
  OstraZQPlayerState state{};
  state.size = sizeof state;
  EXPECT_TRUE(support::Extension().state(player, &state));
  return state;
}

TEST(PlayerExtension, VersionIsTheHeadersAndFillsNoMoreThanAsked) {
  Host host("lib", true);
  const auto version = support::Extension().version;
  ASSERT_NE(version, nullptr);
  OstraZQVersion full{};
  full.size = sizeof full;
  ASSERT_TRUE(version(&full));
  EXPECT_EQ(full.size, sizeof full);
  EXPECT_EQ(full.number, static_cast<std::uint32_t>(OSTRAZQPLAYER_VERSION_NUMBER));
  EXPECT_EQ(std::string(full.text), std::to_string(OSTRAZQPLAYER_VERSION_MAJOR) + "." +
                                        std::to_string(OSTRAZQPLAYER_VERSION_MINOR) + "." +
                                        std::to_string(OSTRAZQPLAYER_VERSION_PATCH));
  // An older caller's struct ends after `number`: the text stays untouched.
  OstraZQVersion older{};
  std::memset(&older, 0x5A, sizeof older);
  older.size = 8;
  ASSERT_TRUE(version(&older));
  EXPECT_EQ(older.size, 8u);
  EXPECT_EQ(older.number, full.number);
  EXPECT_EQ(older.text[0], 0x5A);
  OstraZQVersion tiny{};
  tiny.size = 3;
  EXPECT_FALSE(version(&tiny));
  EXPECT_FALSE(version(nullptr));
}

TEST(PlayerExtension, FramesCarryTheirRecordInsideOnVideoFrame) {
  Host host("lib", true);
  // Five frames; the fourth is the first after a seek to serial 1.
  Play(host, Script({kConnect, kAnnounce, Frames(3, 10), Frames(2, 20, "\"serial\":1"),
                     Op("text", "\"text\":\"done\""), kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:done"));
  // The newest frame is never dropped; a slow worker may lose older ones in
  // the pool, and each frame then counts those lost before it.
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.seed == 21; }));
  const auto frames = host.recorder->Frames();
  const OstraZQPlayerState state = StateOf(host.player);
  std::int64_t last = -1;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const OstraZQFrameInfo& info = frames[i].info;
    ASSERT_TRUE(frames[i].hasInfo) << "frame " << i;
    EXPECT_EQ(info.size, sizeof info);
    const std::int64_t n = info.sequence;
    EXPECT_GT(n, last);
    last = n;
    EXPECT_EQ(frames[i].seed, n < 3 ? 10 + n : 17 + n) << "the record is not its frame's";
    EXPECT_EQ(info.framesDropped, static_cast<std::uint64_t>(n) - i);
    // The presentation times rise by one frame's duration.
    EXPECT_EQ(info.presentationUs, n * kFakeFrameUs) << "frame " << n;
    EXPECT_EQ(info.durationUs, kFakeFrameUs);
    EXPECT_EQ(info.seekSerial, n < 3 ? 0u : 1u) << "frame " << n;
    EXPECT_EQ(info.flags, OSTRAZQ_FRAME_KEY | (n == 3 ? OSTRAZQ_FRAME_DISCONTINUITY : 0u)) << "frame " << n;
    // The player wrote it before this side took it, on the clock both share.
    EXPECT_NE(info.writeTimeUs, OSTRAZQ_TIME_NONE);
    EXPECT_LE(info.writeTimeUs, info.takenTimeUs) << "frame " << n;
    EXPECT_EQ(info.sessionId, state.sessionId);
  }
  EXPECT_EQ(last, 4);
  EXPECT_EQ(state.sessionState, OSTRAZQ_SESSION_CONNECTED);
  EXPECT_EQ(state.lastSequence, 4);
  EXPECT_EQ(state.lastPresentationUs, 4 * kFakeFrameUs);
  EXPECT_EQ(state.lastSeekSerial, 1u);
  EXPECT_EQ(state.framesDelivered, frames.size());
  EXPECT_EQ(state.framesDropped, 5u - frames.size());
  EXPECT_EQ(state.frameWidth, 4);
  EXPECT_EQ(state.frameHeight, 2);
}

// A player written without the record (zeros), or one that writes garbage
// there: its frames come as ever, and never with more than "no record".
TEST(PlayerExtension, NoRecordOrAGarbageOneGivesFramesWithoutInfo) {
  const char* spoils[] = {"none", "magic", "version", "size", "random"};
  for (const char* spoil : spoils) {
    SCOPED_TRACE(spoil);
    Host host("lib", true);
    Play(host, Script({kConnect, kAnnounce, Frames(2, 30, "\"record\":\"" + std::string(spoil) + "\""),
                       Op("text", "\"text\":\"done\""), kWaitStop}));
    ASSERT_TRUE(host.recorder->WaitForEvent("text:done"));
    ASSERT_TRUE(host.recorder->WaitForFrames(2));
    for (const auto& frame : host.recorder->Frames()) {
      EXPECT_GE(frame.seed, 30) << "the pixels are not the player's";
      EXPECT_FALSE(frame.hasInfo);
      EXPECT_EQ(frame.info.sequence, 0) << "the info was written to";
    }
    const OstraZQPlayerState state = StateOf(host.player);
    EXPECT_EQ(state.lastSequence, -1);
    EXPECT_EQ(state.lastPresentationUs, OSTRAZQ_TIME_NONE);
    EXPECT_EQ(state.framesDelivered, 2u);
  }
}

// The record may place the pixels elsewhere in the block, as a player that
// writes one frame while the library copies the last does; a place outside
// the block loses its frame, counted, and the session goes on.
TEST(PlayerExtension, TheRecordPlacesThePixelsInsideTheBlockOnly) {
  struct Place {
    std::string at;
    int seed;
    bool arrives;
  };
  const Place places[] = {
      {"\"second\"", 40, true},
      {"4096", 41, true},
      {"0", 42, true},     // the usual place
      {"512", 50, false},  // over the header
      {std::to_string(FrameBlockSize - 16), 51, false},
      {"4294967295", 52, false},
      {"1024", 43, true},
  };
  Host host("lib", true);
  std::vector<std::string> script{kConnect, kAnnounce};
  for (const Place& place : places) script.push_back(Frames(1, place.seed, "\"at\":" + place.at));
  script.push_back(Op("text", "\"text\":\"done\""));
  script.push_back(kWaitStop);
  Play(host, Script(script));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:done"));
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.seed == 43; }));
  const auto frames = host.recorder->Frames();
  std::uint64_t lost = 0;
  for (const Place& place : places) {
    const bool arrived = std::any_of(frames.begin(), frames.end(),
                                     [&](const support::Frame& f) { return f.seed == place.seed; });
    if (!place.arrives) {
      EXPECT_FALSE(arrived) << place.at;
    }
    if (!arrived) ++lost;
  }
  for (const auto& frame : frames) EXPECT_TRUE(frame.hasInfo) << frame.seed;
  // A slow worker may lose a good frame in the pool: each one lost counts.
  EXPECT_EQ(StateOf(host.player).framesDropped, lost);
  EXPECT_EQ(StateOf(host.player).framesDelivered, frames.size());
}

TEST(PlayerExtension, FrameInfoOutsideOnVideoFrameIsFalse) {
  Host host("lib", true);
  auto insideText = std::make_shared<std::atomic<int>>(-1);
  VESTRAL_ZQ::OstraZQPlayer* player = host.player;
  const auto frameInfo = support::Extension().frameInfo;
  // On the worker thread, but in another callback.
  host.recorder->onText = [insideText, player, frameInfo](const std::string& text) {
    if (text != "after") return;
    OstraZQFrameInfo info{};
    info.size = sizeof info;
    insideText->store(frameInfo(player, &info) ? 1 : 0);
  };
  Play(host, Script({kConnect, kAnnounce, Frames(1, 40), Op("text", "\"text\":\"after\""), kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForEvent("text:after"));
  ASSERT_TRUE(host.recorder->WaitForFrames(1));
  EXPECT_TRUE(host.recorder->Frames()[0].hasInfo);
  EXPECT_EQ(insideText->load(), 0);
  // On the host's thread.
  OstraZQFrameInfo info{};
  info.size = sizeof info;
  EXPECT_FALSE(frameInfo(player, &info));
  EXPECT_FALSE(frameInfo(nullptr, &info));
  EXPECT_FALSE(frameInfo(player, nullptr));
}

// A callback that sleeps holds the worker; the state is read all the same,
// and describes the frame the worker is stuck in. Meanwhile the pool keeps
// only the newest frames, and the next frame delivered counts those lost.
TEST(PlayerExtension, StateReadNeverWaitsForAStuckWorker) {
  Host host("lib", true);
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false;
  };
  auto gate = std::make_shared<Gate>();
  host.recorder->onFrame = [gate](const unsigned char*, std::int32_t width, std::int32_t) {
    if (width != 8) return;
    std::unique_lock<std::mutex> lock(gate->lock);
    gate->entered = true;
    gate->changed.notify_all();
    // Bounded, so that a failed test still ends.
    gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
  };
  const std::string log = support::NewLogPath();
  // The three go only once the worker is stuck in the 8-wide frame: sent
  // sooner, two of them would push that frame, still queued, out of the pool.
  Play(host, Script({kConnect, kAnnounce, Frames(1, 50),
                     Op("frame", "\"sync\":1,\"width\":8,\"height\":2,\"seed\":51,\"pts\":1000000"),
                     Op("waitlog", "\"text\":\"stuck\",\"timeout\":30000"), Frames(3, 52),
                     Op("log", "\"text\":\"three-sent\""), kWaitStop},
                    log));
  {
    std::unique_lock<std::mutex> lock(gate->lock);
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::milliseconds(support::kWaitMs),
                                       [&] { return gate->entered; }));
  }
  support::AppendLine(log, "stuck");
  VESTRAL_ZQ::OstraZQPlayer* player = host.player;
  auto state = std::make_shared<OstraZQPlayerState>();
  const bool returned = support::RunBounded(
      [player, state] {
        for (int i = 0; i < 1000; ++i) *state = StateOf(player);
      },
      5000);
  // Each of the three was copied before the fake went on (sync).
  const bool sent = support::WaitForLine(log, "three-sent");
  {
    std::lock_guard<std::mutex> lock(gate->lock);
    gate->open = true;
    gate->changed.notify_all();
  }
  ASSERT_TRUE(returned) << "the state read waited for the stuck worker";
  EXPECT_EQ(state->sessionState, OSTRAZQ_SESSION_CONNECTED);
  EXPECT_EQ(state->lastSequence, 1);
  EXPECT_EQ(state->lastPresentationUs, 1000000);
  EXPECT_EQ(state->frameWidth, 8);
  EXPECT_EQ(state->framesDelivered, 2u);
  ASSERT_TRUE(sent);
  // With one buffer in the worker's hands, of 52, 53 and 54 the pool kept
  // the newest.
  ASSERT_TRUE(host.recorder->WaitForFrames(3));
  const auto frames = host.recorder->Frames();
  EXPECT_EQ(frames[2].seed, 54);
  EXPECT_EQ(frames[2].info.framesDropped, 2u);
  EXPECT_EQ(StateOf(player).framesDropped, 2u);
}

// Frames announced while the player holds the lock are lost, and counted.
TEST(PlayerExtension, FramesLostToTheLockAreCounted) {
  Host host("lib", true);
  Play(host, Script({kConnect, kAnnounce, Op("hold", "\"ready\":3,\"ms\":2000"), Frames(1, 70),
                     kWaitStop}));
  ASSERT_TRUE(host.recorder->WaitForFrames(1));
  const auto frames = host.recorder->Frames();
  ASSERT_TRUE(frames[0].hasInfo);
  EXPECT_EQ(frames[0].info.framesDropped, 3u);
  EXPECT_EQ(frames[0].seed, 70);
}

TEST(PlayerExtension, StateFollowsTheSessionAndItsStatus) {
  Host host("lib", true);
  OstraZQPlayerState state = StateOf(host.player);
  EXPECT_EQ(state.sessionState, OSTRAZQ_SESSION_NONE);
  EXPECT_EQ(state.sessionId, 0);
  EXPECT_EQ(state.lastStatus, OSTRAZQ_STATUS_NONE);
  EXPECT_EQ(state.lastSequence, -1);
  EXPECT_EQ(state.framesDelivered, 0u);

  Play(host, Script({Op("waitlog", "\"text\":\"never\",\"timeout\":500"), kConnect, kAnnounce, Frames(1, 60),
                     Op("status", "\"code\":7"), kWaitStop}));
  // Launching until the fake connects, half a second after its start at the least.
  EXPECT_TRUE(support::WaitUntil([&] { return StateOf(host.player).sessionState == OSTRAZQ_SESSION_LAUNCHING; },
                                 support::kWaitMs));
  ASSERT_TRUE(host.recorder->WaitForEvent("status:7"));
  state = StateOf(host.player);
  EXPECT_NE(state.sessionId, 0);
  EXPECT_EQ(state.sessionState, OSTRAZQ_SESSION_ENDED);
  EXPECT_EQ(state.lastStatus, 7);
  EXPECT_EQ(state.framesDelivered, 1u);

  // A smaller struct, from an older header: only what it holds is filled.
  OstraZQPlayerState older{};
  std::memset(&older, 0x5A, sizeof older);
  older.size = 16;
  ASSERT_TRUE(support::Extension().state(host.player, &older));
  EXPECT_EQ(older.size, 16u);
  EXPECT_EQ(older.lastStatus, 7);
  EXPECT_EQ(older.lastSequence, 0x5A5A5A5A5A5A5A5A);
}

TEST(PlayerExtension, StateOfWhatIsNoPlayerOfThisLibraryIsFalse) {
  Host host("lib", true);
  const auto state = support::Extension().state;
  OstraZQPlayerState out{};
  out.size = sizeof out;
  EXPECT_FALSE(state(nullptr, &out));
  EXPECT_FALSE(state(host.player, nullptr));
  int notAPlayer = 0;
  EXPECT_FALSE(state(reinterpret_cast<VESTRAL_ZQ::OstraZQPlayer*>(&notAPlayer), &out));
  out.size = 2;
  EXPECT_FALSE(state(host.player, &out));

  // A second copy of the library in the same process: each knows its own.
  static platform::DynamicLibrary copy;  // kept: its worker holds it anyway
  support::PlayerFactory createB = nullptr;
  const std::u16string dir = util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()), u"lib-empty");
  ASSERT_EQ(support::LoadPlayerLibrary(dir, &copy, &createB), support::LoadResult::Loaded);
  const support::PlayerExtension other = support::FindPlayerExtension(copy);
  ASSERT_NE(other.state, nullptr);
  if (other.state == state) GTEST_SKIP() << "the system gave the same copy for another file";
  auto* recorderB = new support::Recorder;
  VESTRAL_ZQ::OstraZQPlayer* playerB = createB(recorderB);
  ASSERT_NE(playerB, nullptr);
  out.size = sizeof out;
  EXPECT_TRUE(other.state(playerB, &out));
  EXPECT_FALSE(state(playerB, &out));
  EXPECT_FALSE(other.state(host.player, &out));
  playerB->Release();
  ASSERT_TRUE(recorderB->WaitForRelease());
  delete recorderB;
}

}  // namespace
