// Frame extraction, and a channel's reads and writes against the peer helper.
#include <gtest/gtest.h>

#include <atomic>

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "ipc/PipeChannel.h"
#include "ipc/Wire.h"
#include "platform/DebugOutput.h"
#include "platform/Event.h"
#include "platform/Errors.h"
#include "platform/Pipe.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/ipc/IPCTestPeerProcess.h"
#include "tests/ipc/IPCTestShared.h"

namespace {

// Pending is fed the pieces in turn, and Extract runs after each until it
// returns false.
struct ExtractCase {
  const char* what;
  // Appended one by one, as separate pipe reads would deliver them.
  std::vector<std::string> pieces;
  // Contents expected in order, without brackets and unescaped.
  std::vector<std::string> frames;
  std::string afterFirstFrame;  // Pending right after the first frame was taken
  // Pending after the last piece, once Extract has returned false.
  std::string atEnd;
};

// A close bracket pairs with the nearest open one before it: in "[ab[cd]" that is the one before
// "cd", and "[ab" is dropped. Bytes that can't belong to a frame go as well, so "abc]d[e" shrinks
// to "[e", which a later piece may still complete.
TEST(PipeChannel, ExtractTable) {
  const std::vector<ExtractCase> cases = {
      {"frame between stray bytes", {"xx[abc]yy"}, {"abc"}, "yy", ""},
      {"last open bracket wins", {"[ab[cd]"}, {"cd"}, "", ""},
      {"unmatched close first", {"]x[ab]"}, {"ab"}, "", ""},
      {"frame completed later", {"[abc", "]"}, {"abc"}, "", ""},
      {"empty frame then a real one", {"[][ab]"}, {"ab"}, "", ""},
      {"empty frame alone", {"[]"}, {}, "", ""},
      {"two frames", {"[a][b]"}, {"a", "b"}, "[b]", ""},
      {"escapes inside", {"[\\L\\\\\\R]"}, {"[\\]"}, "", ""},
      {"byte by byte", {"[", "x", "y", "]", "[", "z", "]"}, {"xy", "z"}, "", ""},
      {"stray bytes only", {"abc]def"}, {}, "", ""},
      {"stray bytes before an open frame", {"abc]d[e"}, {}, "", "[e"},
      {"a newer open bracket in a later piece", {"[abc", "x[de", "f]g"}, {"def"}, "g", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The default PipeServer is null, which is enough because Extract works on Pending alone.
    PipeChannel channel{platform::PipeServer()};
    std::vector<std::string> frames;
    std::string afterFirst;
    for (const auto& piece : c.pieces) {
      channel.Pending += piece;
      IPCMessage message;
      while (channel.Extract(message)) {
        frames.push_back(message.Bytes);
        // Taken once, after the first frame: "[a][b]" must still hold "[b]" here, so one call
        // takes one frame.
        if (frames.size() == 1) afterFirst = channel.Pending;
      }
      // The same message held the previous frame's bytes, so a failed Extract has to clear them.
      EXPECT_TRUE(message.Bytes.empty());
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(afterFirst, c.afterFirstFrame);
    EXPECT_EQ(channel.Pending, c.atEnd);
  }
}

TEST(PipeChannel, ExtractLeavesAnOpenFrameAsItIs) {
  PipeChannel channel{platform::PipeServer()};
  channel.Pending = "[abc";
  IPCMessage message;
  EXPECT_FALSE(channel.Extract(message));
  // The partial frame must survive a failed call, or the bracket that arrives next would have
  // nothing to close.
  EXPECT_EQ(channel.Pending, "[abc");
  channel.Pending += "]";
  ASSERT_TRUE(channel.Extract(message));
  EXPECT_EQ(message.Bytes, "abc");
}

TEST(PipeChannel, ExtractDecodesTheFrame) {
  std::string content;
  // The asserts below show the order: the second number is MessageId, the third Flags.
  IPCParam(IPCTriple{0, 42, 2}).Encode(content);
  // The length 91 is 0x5B, the code of "[", so the encoded length itself contains a framing byte
  // and must be escaped.
  IPCParam(std::string(91, 'q').c_str()).Encode(content);
  PipeChannel channel{platform::PipeServer()};
  channel.Pending = "[";
  // Escape appends to its first argument, so the open bracket already there is kept.
  Escape(channel.Pending, content);
  channel.Pending += "]";
  IPCMessage message;
  ASSERT_TRUE(channel.Extract(message));
  EXPECT_EQ(message.Bytes, content);
  EXPECT_EQ(message.MessageId, 42);
  EXPECT_EQ(message.Flags, 2);
  ASSERT_EQ(message.Params.size(), 1u);
  EXPECT_EQ(message.Params[0].AsString(), std::string(91, 'q'));
}

TEST(PipeChannel, OpenFrameBeyondTheLimitIsDiscarded) {
  PipeChannel channel{platform::PipeServer()};
  IPCMessage message;
  channel.Pending = "[";
  const std::string chunk(1 << 20, 'a');
  // total counts the bytes added before this pass, so the last pass is the one that takes the open
  // frame over kMaxOpenFrame. Extract returns false throughout, both while the frame grows and
  // when it is dropped.
  for (std::size_t total = 0; total <= PipeChannel::kMaxOpenFrame; total += chunk.size()) {
    channel.Pending += chunk;
    EXPECT_FALSE(channel.Extract(message));
  }
  // Allows one chunk to be left over, so the check does not depend on the exact pass in which the
  // discard happens.
  EXPECT_LE(channel.Pending.size(), chunk.size());
  channel.Pending += "[ok]";
  // The discard must leave the channel usable: a new open bracket starts a fresh frame.
  ASSERT_TRUE(channel.Extract(message));
  EXPECT_EQ(message.Bytes, "ok");
}

// The channel's pipe is null here, so any pipe query would fail with
// kErrorInvalidArgument: what Read returns comes from Pending or the event.
TEST(PipeChannel, ReadSkipsAFrameThatUnescapesToNothing) {
  std::string content;
  IPCParam(IPCTriple{0, 5, 0}).Encode(content);
  PipeChannel channel{platform::PipeServer()};
  // A backslash before "q" is no valid escape, so this frame yields no content. Read has to go on
  // to the next one instead of returning an empty message.
  channel.Pending = "[\\q]";
  channel.Pending += "[";
  Escape(channel.Pending, content);
  channel.Pending += "]";
  IPCMessage message;
  ASSERT_EQ(channel.Read(message), 0u);
  EXPECT_EQ(message.MessageId, 5);
  // Pending is used up now, so this Read gets as far as the null pipe.
  EXPECT_EQ(channel.Read(message), platform::kErrorInvalidArgument);
}

TEST(PipeChannel, ReadGivesUpOnTheStopEvent) {
  std::uint32_t error = 0;
  // Created already set, so the first check of the event must end the Read.
  platform::NamedEvent stop = platform::NamedEvent::CreateOrOpen(
      (UniqueIpcName() + u"_stop").c_str(), true, true, &error);
  ASSERT_TRUE(stop) << error;
  PipeChannel channel{platform::PipeServer()};
  // The channel gets a pointer only. The event is declared before the channel and so outlives it.
  channel.StopEvent = &stop;
  channel.Pending = "[abc";
  IPCMessage message;
  // A pipe query would have given kErrorInvalidArgument, so this code shows that the event is
  // checked before the pipe.
  EXPECT_EQ(channel.Read(message), IPC_ERROR_STOPPED);
  EXPECT_EQ(channel.Pending, "[abc");
}

TEST(PipeChannel, ReadGivesUpAtItsGiveUpTime) {
  PipeChannel channel{platform::PipeServer()};
  // The present moment already counts as reached, so Read returns without waiting. Like the event,
  // the value is held by pointer and must outlive the channel.
  std::atomic<std::uint64_t> giveUpAt{platform::MonotonicMs()};
  channel.GiveUpAt = &giveUpAt;
  channel.Pending = "[abc";
  IPCMessage message;
  EXPECT_EQ(channel.Read(message), IPC_ERROR_STOPPED);
  // Giving up does not eat the bytes read so far.
  EXPECT_EQ(channel.Pending, "[abc");
}

// Debug output and the log callback, captured.
std::u16string g_debugText;
// Globals because the callbacks are plain function pointers and can't capture anything. They keep
// their values between tests, so clear them before use.
std::int32_t g_logLevel = 0;
std::u16string g_logText;

// Appends, so a repeated report shows up as extra text, while CaptureLog keeps just the last call.
void CaptureDebug(const char16_t* text, void*) { g_debugText += text; }
void CaptureLog(std::int32_t level, const char16_t* text) {
  g_logLevel = level;
  g_logText = text;
}

std::u16string Utf16(const std::string& text) { return platform::Utf8ToUtf16(text); }

platform::PipeServer CreateReceivePipe(const std::u16string& name) {
  std::uint32_t error = 0;
  platform::PipeServer pipe =
      platform::PipeServer::Create(MessagePipeName(name).c_str(), &error);
  // EXPECT and not ASSERT, since gtest's ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(pipe) << "pipe creation failed, error " << error;
  return pipe;
}

TEST(PipeChannel, WriteWithoutClientReportsTheCode) {
  PipeChannel channel(CreateReceivePipe(UniqueIpcName()));
  channel.LogCallback = &CaptureLog;
  g_debugText.clear();
  platform::SetDebugSink(&CaptureDebug, nullptr);
  const IPCParam params[3] = {IPCParam(1), IPCParam("x"), IPCParam("")};
  const std::uint32_t code = channel.Send(params);
  // Removed before the first ASSERT, which could leave the test with the sink still installed.
  platform::SetDebugSink(nullptr, nullptr);
  ASSERT_NE(code, 0u);
  // Codes are printed as signed numbers, so one with the top bit set appears negative.
  const std::string decimal = std::to_string(static_cast<std::int32_t>(code));
  EXPECT_EQ(g_debugText, Utf16("Send Error: ErrCode = " + decimal + "\r\n"));
  EXPECT_EQ(g_logLevel, 4);
  // The callback's text has its own prefix and no line end, unlike the debug output.
  EXPECT_EQ(g_logText, Utf16("VoreVazor Pipe Send Error: ErrCode = " + decimal));
}

// A receive pipe whose client is the peer helper.
class PipeChannelPeer : public ::testing::Test {
 protected:
  // Starts the peer and accepts it; the peer's steps come after "connect-s".
  void Connect(const std::string& steps) {
    // The pipe has to exist before the peer starts, because connecting is its first step.
    channel_ = std::make_unique<PipeChannel>(CreateReceivePipe(name_));
    ASSERT_TRUE(peer_.Start(name_, "connect-s " + steps));
    const std::uint64_t deadline = platform::MonotonicMs() + 10000;
    // Starts as "listening" so that the loop is entered; a different result ends it.
    std::uint32_t result = platform::kErrorPipeListening;
    while (result == platform::kErrorPipeListening && platform::MonotonicMs() < deadline) {
      result = channel_->Pipe.TryAccept();
      if (result == platform::kErrorPipeListening) platform::SleepMs(10);
    }
    // Rules out just the timeout. Another error from TryAccept passes here and has to show up in
    // the test's own reads or writes.
    ASSERT_NE(result, platform::kErrorPipeListening) << "the peer did not connect";
  }

  std::u16string name_ = UniqueIpcName();
  PeerProcess peer_;
  // Declared last and so destroyed first: the pipe closes before the peer's destructor stops a
  // helper that may still be in its hold step.
  std::unique_ptr<PipeChannel> channel_;
};

TEST_F(PipeChannelPeer, TwoFramesThatArriveTogetherNeedOneQuery) {
  ASSERT_NO_FATAL_FAILURE(Connect("frames:2"));
  // Once the peer has gone, only Pending can still give the second frame: a
  // pipe query would see the broken pipe.
  ASSERT_EQ(peer_.Wait(10000), 0);
  // The peer wrote both messages at once with ids 1 and 2 and the same numbers as their Int. The
  // first Read must therefore keep the second frame in Pending.
  for (std::int32_t id = 1; id <= 2; ++id) {
    IPCMessage message;
    ASSERT_EQ(channel_->Read(message), 0u) << "frame " << id;
    EXPECT_EQ(message.MessageId, id);
    ASSERT_EQ(message.Params.size(), 1u);
    EXPECT_EQ(message.Params[0].AsInt(), id);
  }
  EXPECT_TRUE(channel_->Pending.empty());
  IPCMessage last;
  // With Pending empty, Read turns to the pipe and finds its client gone.
  EXPECT_EQ(channel_->Read(last), platform::kErrorBrokenPipe);
}

TEST_F(PipeChannelPeer, FrameWrittenInTwoPiecesArrivesOnceAndIntact) {
  ASSERT_NO_FATAL_FAILURE(Connect("split"));
  IPCMessage message;
  // A single Read spans the peer's 300 ms pause: it must keep the first half and go on waiting,
  // not return early or fail.
  ASSERT_EQ(channel_->Read(message), 0u);
  EXPECT_EQ(message.MessageId, 7);
  ASSERT_EQ(message.Params.size(), 1u);
  // The payload has "[" at every third position and ends in a backslash and "]", so this also
  // shows that escaping survives the cut.
  EXPECT_EQ(message.Params[0].AsString(), SplitPayload());
  EXPECT_EQ(peer_.Wait(10000), 0);
  IPCMessage after;
  EXPECT_EQ(channel_->Read(after), platform::kErrorBrokenPipe);
  EXPECT_TRUE(after.Bytes.empty());
}

TEST_F(PipeChannelPeer, WriteGivesUpWhenThePeerStopsReading) {
  // hold only peeks at the pipe and reads nothing, so the written data stays there and the pipe
  // fills up.
  ASSERT_NO_FATAL_FAILURE(Connect("hold"));
  channel_->LogCallback = &CaptureLog;
  g_debugText.clear();
  platform::SetDebugSink(&CaptureDebug, nullptr);
  // More than any pipe buffer holds.
  const std::string big(16u << 20, 'b');
  const IPCParam params[3] = {IPCParam(big.c_str()), IPCParam(0), IPCParam(0)};
  const std::uint32_t code = channel_->Send(params);
  // The give-up sticks: later writes fail at once and are not reported again.
  const IPCParam small[3] = {IPCParam(1), IPCParam(2), IPCParam(3)};
  // Far smaller than the first message, so its timeout comes from the earlier give-up and not from
  // its size.
  const std::uint32_t later = channel_->Send(small);
  const std::uint32_t reply = channel_->SendReply(IPCParam(4));
  platform::SetDebugSink(nullptr, nullptr);
  EXPECT_EQ(code, platform::kErrorTimeout);
  EXPECT_EQ(later, platform::kErrorTimeout);
  EXPECT_EQ(reply, platform::kErrorTimeout);
  // Three sends failed but one line is expected; a second report would have been appended by
  // CaptureDebug.
  EXPECT_EQ(g_debugText, Utf16("Send Error: ErrCode = " +
                               std::to_string(static_cast<std::int32_t>(code)) + "\r\n"));
}

}  // namespace
