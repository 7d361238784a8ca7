/*
 * Feeds frames, text, status and release calls to a HostCallback and checks the events that Take
 * hands back, in the order of the calls. The function given to the constructor is asked with the
 * frame number, counted from 1, whether that frame is wanted. A frame it turns down leaves no
 * event, while a wanted one beyond the queue's bound leaves an event without pixels. Take empties
 * the queue and so makes room for new copies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "HostCallback.h"

namespace {

std::vector<unsigned char> Pixels(int width, int height, unsigned char seed) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4));
  // The sum wraps at 256 through the cast. For 3 x 2 pixels, seed 1 gives the bytes 1 to 24 and
  // seed 50 gives 50 to 73, so a copy of the wrong frame cannot compare equal.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(seed + i);
  return pixels;
}

TEST(HostCallback, CopiesOnlyWantedFramesAndCountsAll) {
  HostCallback callback([](std::int64_t frame) { return frame % 2 == 0; });
  const auto first = Pixels(3, 2, 1);
  const auto second = Pixels(3, 2, 50);
  callback.OnVideoFrame(3, 2, first.data());
  callback.OnVideoFrame(3, 2, second.data());
  callback.OnTextEvent("{\"event\":\"progress\"}");
  callback.OnStatus(1);

  std::vector<HostEvent> events;
  callback.Take(&events, 0);
  // Four calls, three events: frame 1 is odd and is turned down, yet FrameCount below still counts
  // it.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, HostEvent::Frame);
  EXPECT_EQ(events[0].frame, 2);
  EXPECT_EQ(events[0].width, 3);
  EXPECT_EQ(events[0].height, 2);
  EXPECT_EQ(events[0].pixels, second);
  EXPECT_EQ(events[1].kind, HostEvent::Text);
  EXPECT_EQ(events[1].text, "{\"event\":\"progress\"}");
  EXPECT_EQ(events[2].kind, HostEvent::Status);
  EXPECT_EQ(events[2].code, 1);
  EXPECT_EQ(callback.FrameCount(), 2);
}

TEST(HostCallback, BoundsTheCopiesWaitingForTheMainThread) {
  HostCallback callback([](std::int64_t) { return true; });
  const auto pixels = Pixels(2, 2, 7);
  const std::size_t total = HostCallback::kMaxQueuedSnapshots + 2;
  for (std::size_t i = 0; i < total; ++i) callback.OnVideoFrame(2, 2, pixels.data());

  std::vector<HostEvent> events;
  callback.Take(&events, 0);
  ASSERT_EQ(events.size(), total);
  for (std::size_t i = 0; i < total; ++i) {
    // Beyond the bound a frame is still reported, without its pixels.
    EXPECT_EQ(events[i].pixels.empty(), i >= HostCallback::kMaxQueuedSnapshots) << i;
  }
  // Once taken, copies are made again.
  callback.OnVideoFrame(2, 2, pixels.data());
  // Emptied first, so that the size below counts the events of this Take alone.
  events.clear();
  callback.Take(&events, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].pixels, pixels);
}

TEST(HostCallback, NullTextAndZeroSizedFrames) {
  HostCallback callback([](std::int64_t) { return true; });
  callback.OnTextEvent(nullptr);
  callback.OnVideoFrame(0, 0, nullptr);  // a frame whose buffer could not be allocated
  callback.Release();
  std::vector<HostEvent> events;
  callback.Take(&events, 0);
  ASSERT_EQ(events.size(), 3u);
  // Null text still makes an event, with an empty string.
  EXPECT_EQ(events[0].text, "");
  EXPECT_TRUE(events[1].pixels.empty());
  EXPECT_EQ(events[2].kind, HostEvent::Released);
}

}  // namespace
