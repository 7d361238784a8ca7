// The player's frame events against a library that takes them and one that
// does not: the frame path must fall back to requests, never wait on events
// that nobody sets.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ipc/Wire.h"
#include "platform/Event.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "playerapp/FrameHandshake.h"

namespace {

std::u16string UniqueName() {
  static std::atomic<int> counter{0};
  return platform::Utf8ToUtf16("hshake_" + std::to_string(platform::CurrentProcessId()) + "_" +
                               std::to_string(platform::MonotonicMs() % 100000000) + "_" +
                               std::to_string(counter++));
}

TEST(FrameHandshake, StaysOffWhenTheLibraryDidNotAnswer) {
  FrameHandshake handshake;
  ASSERT_TRUE(handshake.Create(UniqueName()));
  EXPECT_FALSE(handshake.Confirm());
  EXPECT_FALSE(handshake.On());
  // Nothing is in flight, so nothing waits.
  EXPECT_TRUE(handshake.Taken(0));
}

TEST(FrameHandshake, AFrameIsTakenOnlyOnceTheLibrarySaysSo) {
  const std::u16string name = UniqueName();
  FrameHandshake handshake;
  ASSERT_TRUE(handshake.Create(name));
  std::uint32_t error = 0;
  auto written = platform::NamedEvent::Open(FrameWrittenEventName(name).c_str(), &error);
  auto copied = platform::NamedEvent::Open(FrameCopiedEventName(name).c_str(), &error);
  ASSERT_TRUE(written && copied);
  ASSERT_TRUE(copied.Set());  // the library's acknowledgement
  ASSERT_TRUE(handshake.Confirm());

  EXPECT_FALSE(written.Wait(0));
  handshake.Written();
  EXPECT_TRUE(written.Wait(0));
  EXPECT_FALSE(handshake.Taken(0));
  EXPECT_FALSE(handshake.Taken(20));
  ASSERT_TRUE(copied.Set());
  EXPECT_TRUE(handshake.Taken(0));
  EXPECT_TRUE(handshake.Taken(0));  // and stays taken

  // A message after a frame that the library never copies waits its bound
  // once; the frames after it are not held up by that one.
  handshake.Written();
  handshake.Settle(20);
  EXPECT_TRUE(handshake.Taken(0));
}

TEST(FrameHandshake, OpeningANameThatNobodyMadeFails) {
  std::uint32_t error = 0;
  EXPECT_FALSE(platform::NamedEvent::Open(FrameWrittenEventName(UniqueName()).c_str(), &error));
  EXPECT_NE(error, 0u);
}

}  // namespace
