// The sound's pure pieces: the clock read from what the device took, the
// volume ramp, and frames paced by the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "playerapp/PlaybackClock.h"
#include "playerapp/SoundClock.h"
#include "playerapp/VolumeRamp.h"

namespace {

// The heard position is the start plus the time since the buffer was taken, less the latency, held
// between the buffer's start and end. With 40 ms of latency, 50 ms after the take gives 2.0 +
// 0.010 = 2.01 s; 20 ms after is still 2.0, and 300 ms after without latency stops at 2.1.
TEST(SoundClock, PlaysEachBufferOutAtTheRateAfterTheLatency) {
  // 4800 frames at 48 kHz: 100 ms of sound from 2.0 s, taken at 1 s.
  const struct {
    double latency;
    std::int64_t afterUs;
    double heard;
  } cases[] = {
      {0.0, -10000, 2.0},  {0.0, 0, 2.0},      {0.0, 50000, 2.05},
      {0.0, 100000, 2.1},  {0.0, 300000, 2.1},  // played out: its last sample
      {0.04, 20000, 2.0},  {0.04, 50000, 2.01}, {0.04, 140000, 2.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "latency " << c.latency << ", " << c.afterUs << " us after");
    SoundClock clock;
    clock.Configure(48000, c.latency);
    clock.Took(2.0, 4800, 1000000);
    double heard = -1;
    ASSERT_TRUE(clock.PositionAt(static_cast<std::uint64_t>(1000000 + c.afterUs), &heard));
    EXPECT_NEAR(heard, c.heard, 1e-9);
  }
}

TEST(SoundClock, HasNoPositionWithoutSoundTaken) {
  SoundClock clock;
  clock.Configure(44100, 0.0);
  double heard = -1;
  EXPECT_FALSE(clock.PositionAt(5000, &heard)) << "nothing taken yet";
  clock.Took(1.0, 1024, 1000);
  EXPECT_TRUE(clock.PositionAt(5000, &heard));
  clock.Reset();
  EXPECT_FALSE(clock.PositionAt(5000, &heard)) << "after a pause or seek";
  clock.Took(1.0, 1024, 1000);
  // Taking zero frames withdraws the position although the earlier buffer had given one, so a dry
  // queue reads the same as a clock that was reset.
  clock.Took(1.1, 0, 2000);
  EXPECT_FALSE(clock.PositionAt(5000, &heard)) << "the queue ran dry";
}

std::vector<std::int16_t> Constant(std::size_t frames, int channels, std::int16_t value) {
  return std::vector<std::int16_t>(frames * static_cast<std::size_t>(channels), value);
}

TEST(VolumeRamp, ReachesANewVolumeInAStraightRampWithoutSteps) {
  VolumeRamp ramp;
  ramp.Configure(480);
  auto samples = Constant(1000, 2, 10000);
  ramp.Apply(samples.data(), 1000, 2);
  EXPECT_EQ(samples, Constant(1000, 2, 10000)) << "full volume leaves the samples as they are";

  ramp.SetTarget(0.5);
  samples = Constant(1000, 2, 10000);
  ramp.Apply(samples.data(), 1000, 2);
  for (std::size_t f = 1; f < 1000; ++f) {
    EXPECT_EQ(samples[2 * f], samples[2 * f + 1]) << "both channels alike";
    EXPECT_LE(samples[2 * f], samples[2 * (f - 1)]);
    // One frame moves the gain by 1/480, which is 20.83 at an amplitude of 10000. Rounded samples
    // therefore differ by 20 or 21, and the bound is 10000 / 480 + 1 = 21 in integer arithmetic.
    EXPECT_LE(samples[2 * (f - 1)] - samples[2 * f], 10000 / 480 + 1) << "a step at frame " << f;
  }
  // A full ramp (0 to 1) takes 480 frames, so 1 to 0.5 takes 240.
  EXPECT_EQ(samples[2 * 119], 7500);
  // The gain moves before it is applied, so frame f has 1 - (f + 1) / 480. Frame 238 gets 1 -
  // 239/480 = 0.50208, hence 5020.8, rounded to 5021; frame 239 is the first at the target.
  EXPECT_EQ(samples[2 * 238], 5021);
  EXPECT_EQ(samples[2 * 239], 5000);
  EXPECT_EQ(samples[2 * 999], 5000);
  // The comparison is exact on purpose: the ramp has to land on its target, not stop a rounding
  // error away from it.
  EXPECT_EQ(ramp.Gain(), 0.5);
}

// A pause fades out and the resume rises again to the volume.
TEST(VolumeRamp, FadesOutToSilenceAndRisesFromItAfter) {
  VolumeRamp ramp;
  ramp.Configure(480);
  ramp.SetTarget(0.5);
  // Settling puts the gain at 0.5 at once; without it the fade below would start from full volume
  // and its numbers would not hold.
  ramp.Settle();
  auto samples = Constant(300, 1, 10000);
  ramp.FadeOut(samples.data(), 300, 1);
  // The first faded sample is already one step down: 10000 * (0.5 - 1/480) = 4979.2.
  EXPECT_EQ(samples[0], 4979);
  EXPECT_EQ(samples[239], 0) << "0.5 to 0 takes 240 frames";
  EXPECT_EQ(samples[299], 0);
  samples = Constant(100, 1, 10000);
  ramp.FadeOut(samples.data(), 100, 1);  // a queue with less than the ramp
  EXPECT_EQ(ramp.Gain(), 0.0);
  samples = Constant(300, 1, 10000);
  // No new target is set after the fade, so this rise shows that FadeOut leaves the target at 0.5.
  // The first sample is one step up from silence, 10000 / 480 = 20.8, rounded to 21.
  ramp.Apply(samples.data(), 300, 1);
  EXPECT_EQ(samples[0], 21);
  EXPECT_EQ(samples[239], 5000) << "back to the volume it had";
}

TEST(VolumeRamp, ClampsTheVolumeAndSettlesAtOnceWhenAsked) {
  const struct {
    double volume;
    double gain;
  } cases[] = {{2.0, 1.0}, {-1.0, 0.0}, {0.25, 0.25}, {std::numeric_limits<double>::quiet_NaN(), 1.0}};
  // Not-a-number must end as full volume; it fails every ordered comparison, so a clamp made of
  // plain comparisons may let it through.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    VolumeRamp ramp;
    ramp.SetTarget(c.volume);
    ramp.Settle();
    EXPECT_EQ(ramp.Gain(), c.gain);
  }
  VolumeRamp ramp;
  ramp.SetTarget(0.0);
  ramp.Settle();
  auto samples = Constant(4, 1, -20000);
  ramp.Apply(samples.data(), 4, 1);
  EXPECT_EQ(samples, Constant(4, 1, 0)) << "volume 0 mutes";
}

// The arguments are the frame's position and the sound's, in seconds, then the present in
// milliseconds. A frame at 1.0 with the sound at 0.96 is 40 ms ahead, so it is due at 5000 + 40 =
// 5040.
TEST(PlaybackClock, FramesAreDueWhenTheSoundReachesThem) {
  PlaybackClock clock;
  std::uint64_t due = 0;
  ASSERT_TRUE(clock.DueBySound(1.0, 0.96, 5000, &due));
  EXPECT_EQ(due, 5040u);
  ASSERT_TRUE(clock.DueBySound(1.0, 1.02, 5000, &due));
  EXPECT_EQ(due, 5000u) << "late: at once";
  // The 7 is a marker: both refused calls, 9 s ahead and 9 s behind, must leave the caller's value
  // alone.
  due = 7;
  EXPECT_FALSE(clock.DueBySound(10.0, 1.0, 5000, &due)) << "too far ahead of the sound to follow it";
  EXPECT_FALSE(clock.DueBySound(1.0, 10.0, 5000, &due)) << "too far behind";
  EXPECT_EQ(due, 7u);
  // The picture's own clock, taking over from the sound, starts afresh.
  EXPECT_EQ(clock.DueMs(0.5, 6000), 6000u);
  // The call before tied position 0.5 to 6000 ms, so 0.54 falls 40 ms after that.
  EXPECT_EQ(clock.DueMs(0.54, 6000), 6040u);
}

}  // namespace
