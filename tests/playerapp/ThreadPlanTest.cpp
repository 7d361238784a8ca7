// The player's thread counts for a picture: a table of sizes, rates, core
// counts and decoder capabilities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "playerapp/ThreadPlan.h"

namespace {

using T = DecoderThreading;

TEST(ThreadPlan, ThreadsFollowThePixelRateWithinOneAndTheCores) {
  const struct {
    int width, height;
    double rate;
    int cores;
    bool frame, slice, fast;
    int decoder;
    T threading;
    int scaler;
  } cases[] = {
      // One core keeps a small picture: no threads beside the caller's.
      {640, 360, 30, 15, true, true, false, 1, T::None, 1},
      {1280, 720, 30, 15, true, true, false, 1, T::None, 1},
      {1280, 720, 60, 15, true, true, false, 2, T::Frame, 1},
      {1920, 1080, 30, 15, true, true, false, 2, T::Frame, 1},
      {1920, 1080, 60, 15, true, true, false, 4, T::Frame, 2},
      {3840, 2160, 30, 15, true, true, false, 8, T::Frame, 4},
      {3840, 2160, 60, 15, true, true, false, 15, T::Frame, 7},
      // 8K takes every core, and the scaler a thread per 80 Mpixel/s.
      {7680, 4320, 30, 15, true, true, false, 15, T::Frame, 13},
      {7680, 4320, 30, 64, true, true, false, 32, T::Frame, 13},
      // Fewer cores than the picture asks for: the cores.
      {3840, 2160, 30, 3, true, true, false, 3, T::Frame, 3},
      {1920, 1080, 30, 1, true, true, false, 1, T::None, 1},
      {3840, 2160, 30, 0, true, true, false, 1, T::None, 1},
      // A decoder without frame threads splits by slices; one with neither
      // runs alone whatever the picture.
      {3840, 2160, 30, 15, false, true, false, 8, T::Slice, 4},
      {3840, 2160, 30, 15, false, false, false, 1, T::None, 4},
      // No rate, or a time base taken for one: 30 and 240 per second.
      {1920, 1080, 0, 15, true, true, false, 2, T::Frame, 1},
      {1920, 1080, -5, 15, true, true, false, 2, T::Frame, 1},
      {1920, 1080, std::numeric_limits<double>::quiet_NaN(), 15, true, true, false, 2, T::Frame, 1},
      {1920, 1080, 90000, 15, true, true, false, 15, T::Frame, 7},
      // No picture yet.
      {0, 0, 30, 15, true, true, false, 1, T::None, 1},
      {-1920, 1080, 30, 15, true, true, false, 1, T::None, 1},
      // Fast: the decoder's own choice, the scaler's most.
      {640, 360, 30, 15, true, true, true, 0, T::Frame, 4},
      {640, 360, 30, 2, false, true, true, 0, T::Slice, 2},
      {640, 360, 30, 15, false, false, true, 0, T::None, 4},
      // Fast, a big picture still gets what it needs at 30 per second.
      {1920, 1080, 30, 15, true, true, true, 0, T::Frame, 4},
      {7680, 4320, 30, 15, true, true, true, 0, T::Frame, 13},
      {7680, 4320, 30, 64, true, true, true, 0, T::Frame, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.rate << " on " << c.cores
                                    << " cores, frame " << c.frame << " slice " << c.slice << " fast " << c.fast);
    const ThreadPlan plan = PlanThreads(c.width, c.height, c.rate, c.cores, c.frame, c.slice, c.fast);
    EXPECT_EQ(plan.decoder, c.decoder);
    EXPECT_EQ(plan.threading, c.threading);
    EXPECT_EQ(plan.scaler, c.scaler);
  }
}

}  // namespace
