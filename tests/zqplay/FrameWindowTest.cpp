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

struct PlacementCase {
  int frameWidth, frameHeight, screenX, screenY, screenWidth, screenHeight;
  int x, y, width, height;
};

TEST(FrameWindow, PlacementFitsNineTenthsOfTheScreenAndCentres) {
  const PlacementCase cases[] = {
      // On 1280x800, whose nine tenths are 1152x720.
      {1920, 1080, 0, 0, 1280, 800, 64, 76, 1152, 648},
      {1080, 1920, 0, 0, 1280, 800, 437, 40, 405, 720},    // portrait: the height limits
      {640, 360, 0, 0, 1280, 800, 320, 220, 640, 360},     // fits: its own size
      {1280, 720, 0, 0, 1280, 800, 64, 76, 1152, 648},     // as wide as the screen: smaller
      {1152, 720, 0, 0, 1280, 800, 64, 40, 1152, 720},     // just fits
      {1, 1, 0, 0, 1280, 800, 639, 399, 1, 1},
      {2, 1, 0, 0, 1280, 800, 639, 399, 2, 1},
      {7680, 4320, 0, 0, 3840, 2160, 192, 108, 3456, 1944},
      // A screen right of another one, one left of it, one below a panel.
      {1920, 1080, 1920, 0, 1280, 800, 1984, 76, 1152, 648},
      {640, 360, -1280, 0, 1280, 800, -960, 220, 640, 360},
      {1920, 1080, 0, 27, 1920, 1053, 118, 80, 1684, 947},
      {320, 240, 0, 0, 1, 1, 0, 0, 1, 1},                  // never smaller than a pixel
      {640, 360, 100, 50, 0, 0, 100, 50, 640, 360},        // screen size not known
      {0, 360, 0, 0, 1280, 800, 0, 0, 0, 0},               // no frame
  };
  for (const PlacementCase& c : cases) {
    const WindowRect r =
        WindowPlacement(c.frameWidth, c.frameHeight, c.screenX, c.screenY, c.screenWidth, c.screenHeight);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{c.x, c.y, c.width, c.height}))
        << c.frameWidth << "x" << c.frameHeight << " on " << c.screenWidth << "x" << c.screenHeight << " at "
        << c.screenX << "," << c.screenY;
  }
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
