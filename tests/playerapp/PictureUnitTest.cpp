// The player's pure pieces for showing a picture as meant and in time:
// display matrices and the turning pass, the display size, late frames, and
// the rate-limited warnings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "playerapp/FrameSource.h"
#include "playerapp/Orientation.h"
#include "playerapp/PlaybackClock.h"
#include "playerapp/WarningQueue.h"
#include "playerapp/YuvMatrix.h"

namespace {

constexpr std::int32_t kOne = 1 << 16;  // 1.0 in 16.16

TEST(Orientation, ReadsDisplayMatricesToTheNearestQuarterTurn) {
  // {a, b, c, d} of a matrix mapping (x, y) to (a x + c y, b x + d y).
  const struct Case {
    std::int32_t a, b, c, d;
    int turns;
    bool mirrored;
  } cases[] = {
      {kOne, 0, 0, kOne, 0, false},
      {0, kOne, -kOne, 0, 1, false},   // x axis to rows-down: a quarter turn clockwise
      {-kOne, 0, 0, -kOne, 2, false},
      {0, -kOne, kOne, 0, 3, false},
      {-kOne, 0, 0, kOne, 0, true},    // mirrored left to right
      {kOne, 0, 0, -kOne, 2, true},    // upside down: a mirror and a half turn
      {0, kOne, kOne, 0, 3, true},
      {0, -kOne, -kOne, 0, 1, true},
      {50203, 42125, -42125, 50203, 0, false},  // 40 degrees: nearer no turn
      {40000, 52000, -52000, 40000, 1, false},  // 52 degrees: nearer a quarter
      {0, 0, 0, 0, 0, false},          // degenerate: as decoded
      {kOne, kOne, kOne, kOne, 0, false},
  };
  for (const Case& c : cases) {
    const std::int32_t matrix[9] = {c.a, c.b, 0, c.c, c.d, 0, 0, 0, 1 << 30};
    const Orientation o = Orientation::FromDisplayMatrix(matrix);
    EXPECT_EQ(o.quarterTurns, c.turns) << c.a << " " << c.b << " " << c.c << " " << c.d;
    EXPECT_EQ(o.mirrored, c.mirrored) << c.a << " " << c.b << " " << c.c << " " << c.d;
  }
}

// A 3x2 picture whose pixels carry their own number in every byte.
std::vector<unsigned char> Numbered(int w, int h) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i)
    for (int k = 0; k < 4; ++k) pixels[static_cast<std::size_t>(i) * 4 + k] = static_cast<unsigned char>(i);
  return pixels;
}

std::vector<int> Numbers(const std::vector<unsigned char>& pixels) {
  std::vector<int> out;
  for (std::size_t i = 0; i < pixels.size(); i += 4) out.push_back(pixels[i]);
  return out;
}

TEST(Orientation, TurnsPixelsAsTheMatrixSays) {
  // 0 1 2
  // 3 4 5
  const struct Case {
    int turns;
    bool mirrored;
    FrameSize size;
    std::vector<int> rows;
  } cases[] = {
      {0, false, {3, 2}, {0, 1, 2, 3, 4, 5}},
      {1, false, {2, 3}, {3, 0, 4, 1, 5, 2}},
      {2, false, {3, 2}, {5, 4, 3, 2, 1, 0}},
      {3, false, {2, 3}, {2, 5, 1, 4, 0, 3}},
      {0, true, {3, 2}, {2, 1, 0, 5, 4, 3}},
      {1, true, {2, 3}, {5, 2, 4, 1, 3, 0}},
      {2, true, {3, 2}, {3, 4, 5, 0, 1, 2}},
      {3, true, {2, 3}, {0, 3, 1, 4, 2, 5}},
  };
  const auto source = Numbered(3, 2);
  for (const Case& c : cases) {
    Orientation o;
    o.quarterTurns = c.turns;
    o.mirrored = c.mirrored;
    const FrameSize turned = o.Turned(FrameSize{3, 2});
    EXPECT_EQ(turned.width, c.size.width);
    EXPECT_EQ(turned.height, c.size.height);
    std::vector<unsigned char> target(source.size(), 0xEE);
    o.Apply(source.data(), FrameSize{3, 2}, target.data());
    EXPECT_EQ(Numbers(target), c.rows) << c.turns << (c.mirrored ? " mirrored" : "");
  }
}

TEST(SourceInfo, DisplaySizeStretchesByThePixelAspectThenTurns) {
  const struct Case {
    FrameSize coded;
    std::int32_t num, den;
    int turns;
    FrameSize display;
  } cases[] = {
      {{640, 360}, 1, 1, 0, {640, 360}},
      {{720, 576}, 64, 45, 0, {1024, 576}},
      {{720, 576}, 16, 15, 0, {768, 576}},
      {{720, 480}, 8, 9, 0, {640, 480}},
      {{640, 360}, 1, 1, 1, {360, 640}},
      {{720, 576}, 64, 45, 3, {576, 1024}},   // the aspect is the coded picture's
      {{720, 576}, 0, 1, 0, {720, 576}},      // unknown aspects are square
      {{720, 576}, 1, 0, 0, {720, 576}},
      {{4, 4}, 1, 100, 0, {1, 4}},            // never narrower than a pixel
      {{16000, 4}, 100, 1, 0, {16384, 4}},    // nor wider than a picture can be
  };
  for (const Case& c : cases) {
    SourceInfo info;
    info.width = c.coded.width;
    info.height = c.coded.height;
    info.sampleAspectNum = c.num;
    info.sampleAspectDen = c.den;
    info.orientation.quarterTurns = c.turns;
    const FrameSize display = info.DisplaySize();
    EXPECT_EQ(display.width, c.display.width) << c.coded.width << "x" << c.coded.height << " " << c.num << ":" << c.den;
    EXPECT_EQ(display.height, c.display.height) << c.coded.width << "x" << c.coded.height << " " << c.num << ":" << c.den;
  }
}

TEST(AssumedYuvMatrix, TakesHdAsBt709AndSdAsBt601) {
  // HD: at least 1280 wide, or more than 576 rows, whichever side says so.
  const struct {
    std::int32_t width, height;
    YuvMatrix matrix;
  } cases[] = {
      {1280, 720, YuvMatrix::kBt709}, {1920, 1080, YuvMatrix::kBt709}, {3840, 2160, YuvMatrix::kBt709},
      {1280, 96, YuvMatrix::kBt709},  {720, 577, YuvMatrix::kBt709},   {1279, 720, YuvMatrix::kBt709},
      {720, 576, YuvMatrix::kBt601},  {720, 480, YuvMatrix::kBt601},   {640, 360, YuvMatrix::kBt601},
      {1279, 576, YuvMatrix::kBt601}, {1, 1, YuvMatrix::kBt601},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AssumedYuvMatrix(c.width, c.height), c.matrix) << c.width << "x" << c.height;
}

TEST(PlaybackClock, DropsFramesLateEnoughToKeepThePictureBehind) {
  PlaybackClock clock;
  EXPECT_EQ(clock.LateSeconds(1.0, 5000), 0.0) << "nothing anchors a fresh clock";
  EXPECT_FALSE(PlaybackClock::TooLate(clock.LateSeconds(1.0, 5000)));
  clock.DueMs(0.0, 1000);  // frame 0 at 1000 ms
  const struct Case {
    double position;
    std::uint64_t now;
    double late;
    bool drops;
  } cases[] = {
      {0.5, 1200, 0.0, false},   // early
      {0.5, 1500, 0.0, false},   // on time
      {0.5, 1530, 0.03, false},  // a little late: shown
      {0.5, 1560, 0.06, true},   // later than 50 ms: dropped
      {0.5, 2400, 0.9, true},
      {0.5, 2600, 1.1, false},   // so far behind that the clock re-anchors instead
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(clock.LateSeconds(c.position, c.now), c.late, 1e-9) << c.now;
    EXPECT_EQ(PlaybackClock::TooLate(clock.LateSeconds(c.position, c.now)), c.drops) << c.now;
  }
  EXPECT_EQ(clock.DueMs(0.5, 2600), 2600u) << "re-anchored";
  EXPECT_FALSE(PlaybackClock::TooLate(clock.LateSeconds(0.54, 2640)));
}

TEST(WarningQueue, LetsOutABurstThenTheRateAndCountsWhatDidNotFit) {
  WarningQueue queue(4, 2);  // four waiting, two a second
  for (int i = 0; i < 7; ++i) queue.Push("w" + std::to_string(i));
  EXPECT_EQ(queue.Take(1000), (std::vector<std::string>{"w0", "w1"}));
  EXPECT_TRUE(queue.Take(1100).empty()) << "the burst is spent";
  EXPECT_EQ(queue.Take(1500), (std::vector<std::string>{"w2"}));
  EXPECT_EQ(queue.Take(2500), (std::vector<std::string>{"w3", "3 more warnings not shown"}));
  EXPECT_TRUE(queue.Take(60000).empty());
  queue.Push("later");
  EXPECT_EQ(queue.Take(60001), (std::vector<std::string>{"later"}));
}

TEST(WarningQueue, TrimsCutsAndIgnoresEmptyMessages) {
  WarningQueue queue(8, 8);
  queue.Push("");
  queue.Push("\n");
  queue.Push("line end\r\n");
  queue.Push(std::string(1000, 'x'));
  // A long message cut inside a two-byte character keeps it whole or not at all.
  queue.Push(std::string(WarningQueue::kMaxMessageBytes - 1, 'y') + "\xc3\xa9tail");
  const auto out = queue.Take(0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "line end");
  EXPECT_EQ(out[1], std::string(WarningQueue::kMaxMessageBytes, 'x') + "...");
  EXPECT_EQ(out[2], std::string(WarningQueue::kMaxMessageBytes - 1, 'y') + "...");
}

TEST(WarningQueue, TakesMessagesFromManyThreadsWithinItsBound) {
  WarningQueue queue(16, 1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < 1000; ++i) queue.Push("t" + std::to_string(t) + " " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  const auto out = queue.Take(0);
  ASSERT_EQ(out.size(), 17u) << "sixteen kept and the count of the rest";
  EXPECT_EQ(out.back(), "3984 more warnings not shown");
}

}  // namespace
