#include <gtest/gtest.h>

#include <vector>

#include "FrameWindow.h"

namespace {

struct FitCase {
  int frameWidth, frameHeight, windowWidth, windowHeight;
  int x, y, width, height;
};

TEST(FrameWindow, FitRectKeepsTheAspectAndCentres) {
  const FitCase cases[] = {
      {320, 240, 320, 240, 0, 0, 320, 240},      // same size
      {320, 240, 640, 240, 160, 0, 320, 240},    // wider: bars left and right
      {320, 240, 320, 480, 0, 120, 320, 240},    // taller: bars above and below
      {320, 240, 800, 450, 100, 0, 600, 450},    // larger
      {1920, 1080, 640, 480, 0, 60, 640, 360},   // smaller
      {360, 640, 1000, 1000, 218, 0, 563, 1000}, // rounded to the nearest pixel
      {7680, 4320, 3, 3, 0, 0, 3, 2},
      {1, 10000, 100, 100, 49, 0, 1, 100},       // never narrower than a pixel
      {0, 240, 320, 240, 0, 0, 0, 0},            // nothing to fit
      {320, 240, 0, 240, 0, 0, 0, 0},
  };
  for (const FitCase& c : cases) {
    const WindowRect r = FitRect(c.frameWidth, c.frameHeight, c.windowWidth, c.windowHeight);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{c.x, c.y, c.width, c.height}))
        << c.frameWidth << "x" << c.frameHeight << " in " << c.windowWidth << "x" << c.windowHeight;
  }
}

TEST(FrameWindow, OpensAtTheFrameSizeWithinTheScreen) {
  const WindowRect fits = InitialWindowSize(640, 360, 1920, 1080);
  EXPECT_EQ(fits.width, 640);
  EXPECT_EQ(fits.height, 360);
  const WindowRect large = InitialWindowSize(7680, 4320, 1920, 1040);
  EXPECT_EQ(large.width, 1849);
  EXPECT_EQ(large.height, 1040);
  EXPECT_EQ(large.x, 0);
  EXPECT_EQ(large.y, 0);
}

TEST(FrameMailbox, HandsOverTheNewestFrameAndWakesOncePerTake) {
  FrameMailbox mailbox;
  int wakes = 0;
  mailbox.SetWake([&] { ++wakes; });
  WindowFrame frame;
  EXPECT_FALSE(mailbox.Take(&frame));

  const std::vector<unsigned char> first(2 * 1 * 4, 1), second(1 * 3 * 4, 2), third(2 * 2 * 4, 3);
  mailbox.Put(2, 1, first.data());
  mailbox.Put(1, 3, second.data());  // replaces the first, not yet taken
  EXPECT_EQ(wakes, 1);
  ASSERT_TRUE(mailbox.Take(&frame));
  EXPECT_EQ(frame.width, 1);
  EXPECT_EQ(frame.height, 3);
  EXPECT_EQ(frame.pixels, second);
  EXPECT_FALSE(mailbox.Take(&frame));
  EXPECT_EQ(frame.pixels, second);  // untouched when nothing came

  mailbox.Put(2, 2, third.data());
  EXPECT_EQ(wakes, 2);
  // Frames without pixels or size are not frames.
  mailbox.Put(0, 2, third.data());
  mailbox.Put(2, 2, nullptr);
  ASSERT_TRUE(mailbox.Take(&frame));
  EXPECT_EQ(frame.pixels, third);
  EXPECT_EQ(wakes, 2);

  mailbox.SetWake(nullptr);
  mailbox.Put(2, 1, first.data());
  EXPECT_EQ(wakes, 2);
}

}  // namespace
