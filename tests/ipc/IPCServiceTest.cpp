// The endpoint against the peer helper: accepting, dispatching, replying.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ipc/IPCService.h"
#include "ipc/Wire.h"
#include "platform/Event.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/ipc/IPCTestPeerProcess.h"
#include "tests/ipc/IPCTestShared.h"

namespace {

// Runs a real endpoint against a helper process that connects to its two pipes, and judges it by
// the order and content of the callbacks it makes. The test service turns connection, message and
// notification callbacks into Delivery entries in a shared DeliveryLog, while the test thread
// blocks on that log until enough entries are there and then compares them. Plain settings of the
// service must be made before StartAll, since the endpoint's thread reads them afterwards; the
// atomic ones may change while it runs. Teardown needs the "disconnected" entry before the
// endpoint may be deleted.
struct Delivery {
  std::string kind;  // connected, message, notify, disconnected
  std::int32_t id = 0;
  std::vector<IPCParam> params;
  bool hadReply = false;
};

// Outlives the endpoint: OnDisconnected may still be returning when the
// test deletes the endpoint.
struct DeliveryLog {
  // Guards deliveries, which callbacks fill while the test thread reads.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Delivery> deliveries;

  void Add(Delivery d) {
    std::lock_guard<std::mutex> hold(lock);
    deliveries.push_back(std::move(d));
    changed.notify_all();
  }

  // Waits until `count` deliveries are there or the time is up.
  std::vector<Delivery> WaitFor(std::size_t count, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> hold(lock);
    // The result of the wait is ignored: on a timeout the caller gets what is there, so the list
    // can be shorter than count, and it can also be longer. Tests that expect silence use this and
    // wait for an entry that must not come.
    changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                     [&] { return deliveries.size() >= count; });
    // A copy made under the lock, so the caller can look at it while more entries arrive.
    return deliveries;
  }

  // Looks at the last entry alone, so it relies on nothing being logged after "disconnected". The
  // empty check comes first because back() on an empty vector is undefined.
  bool Disconnected() {
    std::lock_guard<std::mutex> hold(lock);
    return !deliveries.empty() && deliveries.back().kind == "disconnected";
  }
};

class TestService : public IPCService {
 public:
  explicit TestService(const std::u16string& name, std::shared_ptr<DeliveryLog> log)
      : IPCService(name.c_str()), log_(std::move(log)) {}

  std::int32_t OnMessage(std::int32_t id, const std::vector<IPCParam>& params,
                         IPCParam* reply) override {
    // Without hasReplyValue the reply stays as the endpoint passed it in, which is what
    // RequestLeftAloneIsAnsweredWithIntZero checks. It is null for messages that want no answer.
    if (reply != nullptr && hasReplyValue) *reply = replyValue;
    log_->Add({"message", id, params, reply != nullptr});
    return 0;
  }
  std::int32_t OnNotify(std::int32_t id, const std::vector<IPCParam>& params) override {
    log_->Add({"notify", id, params, false});
    return 0;
  }
  void OnConnected() override { log_->Add({"connected", 0, {}, false}); }
  void OnDisconnected() override {
    // Once Add has made the entry visible, the test may delete this object and log_ with it. The
    // local copy keeps the log alive until Add has unlocked its mutex and returned.
    const std::shared_ptr<DeliveryLog> log = log_;
    log->Add({"disconnected", 0, {}, false});
  }
  bool PeerCanStillConnect() override { return canConnect; }
  bool HoldBackReading(std::uint32_t waitMs) override {
    // Sleeps 2 ms at most, however long waitMs is, so a release is noticed quickly. The flag is
    // read again for the return value, so a release during the sleep already counts in this call.
    if (holdBack) platform::SleepMs(std::min<std::uint32_t>(waitMs, 2));
    return holdBack;
  }

  // Atomic because tests change these two while the endpoint is running. hasReplyValue and
  // replyValue are not, so set them before Start.
  std::atomic<bool> canConnect{true};
  std::atomic<bool> holdBack{false};
  bool hasReplyValue = false;
  IPCParam replyValue;

 private:
  std::shared_ptr<DeliveryLog> log_;
};

std::vector<std::string> Kinds(const std::vector<Delivery>& deliveries) {
  std::vector<std::string> kinds;
  for (const auto& d : deliveries) kinds.push_back(d.kind);
  return kinds;
}

// A started endpoint with the peer helper as its client.
class IPCServicePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<TestService>(name_, log_);
    // A fatal failure here makes gtest skip the test body, so tests may use both channels without
    // checking them.
    ASSERT_TRUE(service_->sendChannel && service_->receiveChannel);
  }

  // The ASSERTs leave this function but not the test that called it, hence ASSERT_NO_FATAL_FAILURE
  // around the calls. Empty steps start no peer.
  void StartAll(const std::string& peerSteps) {
    ASSERT_EQ(service_->Start(), 0u);
    // Set before the peer is launched, so TearDown still ends the endpoint's thread when the
    // helper fails to start.
    started_ = true;
    if (!peerSteps.empty()) {
      ASSERT_TRUE(peer_.Start(name_, peerSteps));
    }
  }

  void TearDown() override {
    // An endpoint that was not started logs no "disconnected", so there is nothing to wait for.
    if (started_ && !log_->Disconnected()) {
      // Make the thread end before the endpoint goes.
      service_->canConnect = false;
      // Clearing canConnect ends a wait for a client; stopping the peer breaks the pipes and so
      // ends a read. Both are needed because the test may have stopped in either state.
      peer_.Stop();
      log_->WaitFor(1000000, 10000);
    }
    peer_.Stop();
    if (started_ && !log_->Disconnected()) {
      ADD_FAILURE() << "the endpoint thread did not end; leaking the endpoint";
      // Giving up ownership keeps the destructor from running under a thread that still uses the
      // object.
      service_.release();
    }
  }

  std::u16string name_ = UniqueIpcName();
  std::shared_ptr<DeliveryLog> log_ = std::make_shared<DeliveryLog>();
  std::unique_ptr<TestService> service_;
  PeerProcess peer_;
  bool started_ = false;
};

// Flags choose the callback: 4 goes to OnNotify, while 0 and 2 go to OnMessage with a null reply.
TEST_F(IPCServicePeer, DeliversInOrderFromConnectedToDisconnected) {
  ASSERT_NO_FATAL_FAILURE(
      StartAll("connect-c connect-s send:0:11:1 send:4:12:2 send:2:13:3 raw:[abc] send:0:14:4"));
  const auto got = log_->WaitFor(7);
  EXPECT_EQ(Kinds(got), (std::vector<std::string>{"connected", "message", "notify", "message",
                                                  "message", "message", "disconnected"}));
  ASSERT_EQ(got.size(), 7u);
  const std::int32_t ids[] = {11, 12, 13, 0, 14};
  // The -1 marks the raw frame "[abc]", which arrives with id 0 and no parameters.
  const std::int32_t values[] = {1, 2, 3, -1, 4};
  for (int i = 0; i < 5; ++i) {
    // got[0] is "connected", so the frame with index i is entry 1 + i; the raw one, i = 3, is
    // got[4].
    const Delivery& d = got[1 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.id, ids[i]);
    EXPECT_FALSE(d.hadReply);
    if (values[i] < 0) {
      EXPECT_TRUE(d.params.empty());  // content that decodes to nothing
    } else {
      ASSERT_EQ(d.params.size(), 1u);
      EXPECT_EQ(d.params[0].AsInt(), values[i]);
    }
  }
  EXPECT_EQ(peer_.Wait(10000), 0);
  // Signalled once both pipes were accepted.
  std::uint32_t error = 0;
  platform::NamedEvent runEvent = platform::NamedEvent::CreateOrOpen(
      RunEventName(name_).c_str(), true, false, &error);
  ASSERT_TRUE(runEvent);
  // A zero timeout only polls: the event must already be set by now.
  EXPECT_TRUE(runEvent.Wait(0));
}

TEST_F(IPCServicePeer, RequestIsAnsweredOnTheReceivePipe) {
  // The peer sends a notification with the request bit too (no answer), then
  // a request, then echoes the first frame that comes back.
  IPCParam wide;
  wide.SetWString(u"ok");
  std::string wideContent;
  // Encoded here as well, so the answer can be compared byte for byte with what came back through
  // the pipe.
  wide.Encode(wideContent);
  service_->hasReplyValue = true;
  service_->replyValue = wide;
  ASSERT_NO_FATAL_FAILURE(StartAll("connect-c connect-s send:5:31:0 send:1:32:0 reply"));
  const auto got = log_->WaitFor(5);
  ASSERT_EQ(Kinds(got), (std::vector<std::string>{"connected", "notify", "message", "message",
                                                  "disconnected"}));
  EXPECT_EQ(got[1].id, 31);
  EXPECT_EQ(got[2].id, 32);
  EXPECT_TRUE(got[2].hadReply);
  EXPECT_EQ(got[3].id, kReplyEchoId);
  ASSERT_EQ(got[3].params.size(), 1u);
  // An answer is one framed parameter with no message header before it. Had id 31 been answered
  // too, its frame would have come back first and another entry would follow.
  EXPECT_EQ(got[3].params[0].AsString(), Hex(EncodeFrame(wideContent)));
}

TEST_F(IPCServicePeer, RequestLeftAloneIsAnsweredWithIntZero) {
  ASSERT_NO_FATAL_FAILURE(StartAll("connect-c connect-s send:1:21:0 reply"));
  const auto got = log_->WaitFor(4);
  ASSERT_EQ(Kinds(got),
            (std::vector<std::string>{"connected", "message", "message", "disconnected"}));
  EXPECT_TRUE(got[1].hadReply);
  ASSERT_EQ(got[2].params.size(), 1u);
  // 5B and 5D are the brackets. Between them are two little-endian 32-bit numbers, 1 for the Int
  // type and 0 for its value.
  EXPECT_EQ(got[2].params[0].AsString(), "5B01000000000000005D");
}

TEST_F(IPCServicePeer, MessageGoesOutFramedAndEscaped) {
  // 45 bytes of message, none of them a framing byte, give 47 on the pipe.
  ASSERT_NO_FATAL_FAILURE(StartAll("connect-c connect-s echo-c:47"));
  // Sending has to wait for "connected"; before that there may be no client on the send pipe.
  ASSERT_EQ(log_->WaitFor(1).size(), 1u);
  const IPCParam params[3] = {IPCParam(1004), IPCParam("Pause"), IPCParam("")};
  {
    // Send must also work when the calling thread already holds the lock, which a recursive mutex
    // permits.
    std::lock_guard<std::recursive_mutex> hold(service_->sendChannel->Lock);
    EXPECT_EQ(service_->sendChannel->Send(params), 0u);
  }
  const auto got = log_->WaitFor(3);
  ASSERT_EQ(Kinds(got), (std::vector<std::string>{"connected", "message", "disconnected"}));
  ASSERT_EQ(got[1].params.size(), 1u);
  // The 45 bytes are 16 of zeroed header, 8 for the Int (1004 is 0x3EC, stored as EC030000), 13
  // for "Pause" (type, length 5, five characters) and 8 for the empty String.
  EXPECT_EQ(got[1].params[0].AsString(),
            "5B"
            "00000000000000000000000000000000"
            "01000000EC030000"
            "03000000050000005061757365"
            "0300000000000000"
            "5D");
}

TEST_F(IPCServicePeer, LargeMessageArrivesIntact) {
  ASSERT_NO_FATAL_FAILURE(StartAll("connect-c connect-s big-c"));
  ASSERT_EQ(log_->WaitFor(1).size(), 1u);
  // The fixed seed gives the same text on every run. Values 1 to 255 include both brackets and the
  // backslash, so escaping is exercised too.
  std::mt19937 random(7);
  std::string text(1u << 20, '\0');
  for (char& c : text) c = static_cast<char>(1 + random() % 255);  // no NUL: it would end the value
  const IPCParam params[3] = {IPCParam(text.c_str()), IPCParam(1), IPCParam(2)};
  EXPECT_EQ(service_->sendChannel->Send(params), 0u);
  const auto got = log_->WaitFor(3, 30000);
  ASSERT_EQ(Kinds(got), (std::vector<std::string>{"connected", "message", "disconnected"}));
  EXPECT_EQ(got[1].id, kBigEchoId);
  ASSERT_EQ(got[1].params.size(), 2u);
  EXPECT_EQ(got[1].params[0].AsInt(), static_cast<std::int32_t>(text.size()));
  // The peer sends its unsigned hash as an Int, so both sides are compared after the same cast to
  // signed.
  EXPECT_EQ(got[1].params[1].AsInt(), static_cast<std::int32_t>(Fnv1a(text)));
}

TEST_F(IPCServicePeer, PeerOnTheReceivePipeAloneNeverConnects) {
  ASSERT_NO_FATAL_FAILURE(StartAll("connect-s send:0:1:1 hold"));
  EXPECT_TRUE(log_->WaitFor(1, 700).empty());
  // Without this the accept wait would go on. It ends with "disconnected" although no "connected"
  // came before.
  service_->canConnect = false;
  EXPECT_EQ(Kinds(log_->WaitFor(1)), (std::vector<std::string>{"disconnected"}));
}

TEST_F(IPCServicePeer, AcceptWaitEndsWhenNoPeerCanCome) {
  service_->canConnect = false;
  ASSERT_NO_FATAL_FAILURE(StartAll(""));
  EXPECT_EQ(Kinds(log_->WaitFor(1)), (std::vector<std::string>{"disconnected"}));
  // Asks for a second entry that must not come, which costs the full 300 ms when the test passes.
  EXPECT_EQ(log_->WaitFor(2, 300).size(), 1u);
}

TEST_F(IPCServicePeer, GiveUpEndsTheAcceptWait) {
  ASSERT_NO_FATAL_FAILURE(StartAll(""));
  EXPECT_TRUE(log_->WaitFor(1, 300).empty());
  // The current time counts as already reached. canConnect is still true, so the give-up time
  // alone ends the wait.
  service_->GiveUpAt(platform::MonotonicMs());
  EXPECT_EQ(Kinds(log_->WaitFor(1)), (std::vector<std::string>{"disconnected"}));
}

TEST_F(IPCServicePeer, GiveUpEndsTheReadingOfAPeerThatStaysConnected) {
  ASSERT_NO_FATAL_FAILURE(StartAll("connect-c connect-s send:0:1:1 hold"));
  EXPECT_EQ(Kinds(log_->WaitFor(2)), (std::vector<std::string>{"connected", "message"}));
  // The peer's hold lasts up to 20 s, longer than the 10 s wait below, so "disconnected" must come
  // from the give-up time and not from the peer leaving.
  service_->GiveUpAt(platform::MonotonicMs() + 200);
  EXPECT_EQ(Kinds(log_->WaitFor(3)),
            (std::vector<std::string>{"connected", "message", "disconnected"}));
}

TEST_F(IPCServicePeer, HeldBackReadingDeliversNothingUntilReleasedThenEverythingInOrder) {
  service_->holdBack = true;
  ASSERT_NO_FATAL_FAILURE(StartAll("connect-c connect-s send:0:1:1 send:0:2:2 send:0:3:3 hold"));
  // The second entry cannot come while reading is held back, so this runs into its 500 ms timeout
  // with three frames on their way.
  EXPECT_EQ(Kinds(log_->WaitFor(2, 500)), (std::vector<std::string>{"connected"}));
  service_->holdBack = false;
  const auto got = log_->WaitFor(4);
  ASSERT_EQ(Kinds(got), (std::vector<std::string>{"connected", "message", "message", "message"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[1 + i].id, i + 1);
}

TEST(IPCService, StartWithoutPipesFails) {
  const std::u16string base = UniqueIpcName();
  // Fills the name up to exactly kMaxNameLength, so tooLong is one character over. The base must
  // not be longer than the limit, or the unsigned subtraction would wrap.
  const std::u16string longest = base + std::u16string(IPCService::kMaxNameLength - base.size(), u'n');
  const std::u16string tooLong = longest + u"n";
  {
    IPCService fits(longest.c_str());
    EXPECT_TRUE(fits.sendChannel && fits.receiveChannel);
  }
  IPCService endpoint(tooLong.c_str());
  EXPECT_FALSE(endpoint.sendChannel);
  EXPECT_FALSE(endpoint.receiveChannel);
  // Start has to report the missing pipes with its own code, as the constructor can only leave the
  // channels empty.
  EXPECT_EQ(endpoint.Start(), IPC_ERROR_NO_PIPES);
}

}  // namespace
