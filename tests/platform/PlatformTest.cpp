// The operating-system seam, mostly across two processes: seam_peer (and on
// Linux foreign_peer) is the other side. The same sources run on Linux and
// on Windows under Wine; kPathSeparator tells the two apart where the
// contract itself differs.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SeamPeerProcess.h"
#include "SeamPeerProtocol.h"
#include "platform/DebugOutput.h"
#include "platform/Errors.h"
#include "platform/Event.h"
#include "platform/Mapping.h"
#include "platform/ModulePath.h"
#include "platform/NamedObjects.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/Platform.h"
#include "tests/support/Wait.h"
#include "util/Strings.h"

namespace {

namespace fs = std::filesystem;
using platform::kErrorBrokenPipe;
using platform::kErrorPipeConnected;
using platform::kErrorPipeListening;

using seam::HelperPath;
using seam::kPeerTimeoutMs;
using seam::Peer;
using seam::StartSeamPeer;

using support::IsWindows;
using support::ReapedWithin;

// Linux: the user that plants objects against us, and one that stands for
// "us" where the test needs an uid other than its own (its per-user names
// are then free to be planted). The victim's uid is per run, so parallel
// runs of this test do not share /dev/shm/ostrazq-<uid>.
constexpr int kAttackerUid = 65534;
int VictimUid() { return 100000 + static_cast<int>(platform::CurrentProcessId() % 50000); }

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(value));
  return text;
}

// A file's type and bytes, to see that a planted object was left as it was.
std::string Contents(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() != fs::file_type::regular) {
    return "type " + std::to_string(static_cast<int>(status.type()));
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemovePaths(const std::vector<std::string>& paths) {
  std::error_code ignored;
  for (const std::string& path : paths) {
    fs::remove_all(path, ignored);
    fs::remove_all(path + ".target", ignored);
  }
}

std::u16string W(const std::string& s) { return platform::Utf8ToUtf16(s); }

// A new mapping of `size` bytes named `name`, mapped whole.
void CreateMapped(const std::string& name, std::size_t size, platform::FileMapping* mapping,
                  platform::MappedView* view) {
  std::uint32_t error = 0;
  *mapping = platform::FileMapping::Create(W(name).c_str(), size, &error);
  ASSERT_TRUE(*mapping) << error;
  *view = mapping->Map(size, &error);
  ASSERT_TRUE(*view) << error;
}
std::string N(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

class Seam : public ::testing::Test {
 protected:
  // Unique per process and call, so runs and cases never share a name.
  static std::string Unique(const char* kind) {
    static std::atomic<int> counter{0};
    return "ozq-t-" + std::to_string(platform::CurrentProcessId()) + "-" +
           std::to_string(++counter) + "-" + kind;
  }

  // Starts seam_peer with `args`. Always named "….exe": the POSIX backend
  // drops it. A Windows child takes argv[0] from the command line, so there
  // it gets a stand-in first token.
  static void StartPeer(Peer& peer, const std::string& args) {
    std::uint32_t error = 0;
    peer.process = StartSeamPeer(args, &error);
    ASSERT_TRUE(peer.process) << "seam_peer did not start, error " << error;
  }

  // The pid, as an IPC name carries it, of a helper that has ended.
  static std::string EndedPid() {
    Peer ended;
    StartPeer(ended, "exit:0");
    EXPECT_EQ(ended.Finish(), 0);
    return Hex8(ended.process.Id());
  }

  // Linux: foreign_peer with `steps`, as `uid` (-1: as we are), with the
  // runtime-directory variables cleared and then `env` ("NAME=value ...")
  // set. dacOverride lets it into our 0700 directory.
  static void StartForeign(Peer& peer, const std::string& steps, int uid = -1,
                           bool dacOverride = false, const std::string& env = "") {
    std::string line = "-u XDG_RUNTIME_DIR -u " + std::string(platform::kRuntimeDirVariable) +
                       (env.empty() ? "" : " " + env) + " " + N(HelperPath(u"foreign_peer")) +
                       (steps.empty() ? "" : " " + steps);
    std::u16string application = u"/usr/bin/env";
    if (uid >= 0) {
      const std::string id = std::to_string(uid);
      line = "--reuid=" + id + " --regid=" + id + " --clear-groups " +
             (dacOverride ? "--inh-caps=+dac_override --ambient-caps=+dac_override " : "") +
             "/usr/bin/env " + line;
      application = u"/usr/bin/setpriv";
    }
    std::uint32_t error = 0;
    peer.process = platform::Process::Start(application, W(line), &error);
    ASSERT_TRUE(peer.process) << N(application) << " did not start, error " << error;
  }

  static int RunForeign(const std::string& steps, int uid = -1, bool dacOverride = false,
                        const std::string& env = "") {
    Peer peer;
    StartForeign(peer, steps, uid, dacOverride, env);
    return peer.Finish();
  }

  // Whether setpriv can run a helper as another user (we are root).
  static bool CanSwitchUser() {
    static const bool can = RunForeign("", kAttackerUid, true) == 0;
    return can;
  }

  static platform::PipeServer CreateServer(const std::string& bare) {
    std::uint32_t error = 0;
    platform::PipeServer server = platform::PipeServer::Create(seam::PipeName(bare).c_str(), &error);
    EXPECT_TRUE(server) << "create " << bare << ", error " << error;
    return server;
  }

  // Polls TryAccept until it stops reporting listening; returns its code.
  static std::uint32_t AcceptWithin(platform::PipeServer& server, std::uint32_t timeoutMs) {
    const std::uint64_t end = platform::MonotonicMs() + timeoutMs;
    std::uint32_t code = server.TryAccept();
    while (code == kErrorPipeListening && platform::MonotonicMs() < end) {
      platform::SleepMs(2);
      code = server.TryAccept();
    }
    return code;
  }

  // Reads until Peek reports the peer gone (or `count` bytes when given).
  static std::string ReadFromServer(platform::PipeServer& server, std::size_t count = 0) {
    std::string got;
    const std::uint64_t end = platform::MonotonicMs() + kPeerTimeoutMs;
    while (platform::MonotonicMs() < end && (count == 0 || got.size() < count)) {
      std::uint32_t available = 0;
      if (server.Peek(&available) != 0) break;
      if (available == 0) {
        platform::SleepMs(1);
        continue;
      }
      char buffer[4096];
      std::uint32_t done = 0;
      const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::size_t>(
          sizeof(buffer), count == 0 ? sizeof(buffer) : count - got.size()));
      EXPECT_EQ(server.Read(buffer, want, &done), 0u);
      got.append(buffer, done);
    }
    return got;
  }

  static void WriteToServer(platform::PipeServer& server, const std::string& text) {
    std::uint32_t done = 0;
    ASSERT_EQ(server.Write(text.data(), static_cast<std::uint32_t>(text.size()), &done), 0u);
    ASSERT_EQ(done, text.size());
  }

  static platform::NamedEvent MakeEvent(const std::string& name, bool manual, bool initial) {
    std::uint32_t error = 0;
    platform::NamedEvent event =
        platform::NamedEvent::CreateOrOpen(W(name).c_str(), manual, initial, &error);
    EXPECT_TRUE(event) << "event " << name << ", error " << error;
    return event;
  }

  // Starts seam_peer waiting on the auto-reset event `name` and returns once
  // it should be inside that Wait: it signals just before it, and gets a
  // second more to be in it.
  static void StartWaitingPeer(Peer& peer, const std::string& name) {
    const std::string ready = Unique("ready");
    platform::NamedEvent waiting = MakeEvent(ready, true, false);
    ASSERT_TRUE(waiting);
    StartPeer(peer, "set:" + ready + " take:" + name + ":" + std::to_string(kPeerTimeoutMs));
    ASSERT_TRUE(waiting.Wait(kPeerTimeoutMs));
    platform::SleepMs(1000);
  }
};

bool IsConnected(std::uint32_t code) { return code == 0 || code == kErrorPipeConnected; }

// ------------------------------------------------------------------ pipes

TEST_F(Seam, TryAcceptListensUntilTheClientConnectsThenReportsConnected) {
  const std::string name = Unique("pipe");
  platform::PipeServer server = CreateServer(name);
  ASSERT_TRUE(server);
  EXPECT_EQ(server.TryAccept(), kErrorPipeListening);
  EXPECT_EQ(server.TryAccept(), kErrorPipeListening);

  Peer peer;
  StartPeer(peer, "connect:" + name + " write:hello read:back drain");
  ASSERT_TRUE(IsConnected(AcceptWithin(server, kPeerTimeoutMs)));
  EXPECT_TRUE(IsConnected(server.TryAccept()));
  EXPECT_EQ(ReadFromServer(server, 5), "hello");
  WriteToServer(server, "back");
  server.Close();  // ends the peer's drain
  EXPECT_EQ(peer.Finish(), seam::kOk);
}

TEST_F(Seam, ClientThatConnectedBeforeTheFirstAcceptIsConnected) {
  const std::string name = Unique("pipe");
  const std::string ready = Unique("ready");
  platform::PipeServer server = CreateServer(name);
  platform::NamedEvent connected = MakeEvent(ready, true, false);
  ASSERT_TRUE(server && connected);

  Peer peer;
  StartPeer(peer, "connect:" + name + " set:" + ready + " write:x drain");
  ASSERT_TRUE(connected.Wait(kPeerTimeoutMs));
  EXPECT_TRUE(IsConnected(server.TryAccept()));
  EXPECT_EQ(ReadFromServer(server, 1), "x");
  server.Close();
  EXPECT_EQ(peer.Finish(), seam::kOk);
}

TEST_F(Seam, ClientThatAlreadyLeftEndsTheWaitAndItsBytesStayReadable) {
  const std::string name = Unique("pipe");
  platform::PipeServer server = CreateServer(name);
  ASSERT_TRUE(server);
  Peer peer;
  StartPeer(peer, "connect:" + name + " write:left-early close");
  ASSERT_EQ(peer.Finish(), seam::kOk);

  // Connected, or kErrorNoData on Windows: either way the wait is over.
  const std::uint32_t code = server.TryAccept();
  EXPECT_NE(code, kErrorPipeListening);
  EXPECT_EQ(ReadFromServer(server), "left-early") << "accept code " << code;
  std::uint32_t available = 0;
  EXPECT_EQ(server.Peek(&available), kErrorBrokenPipe);
}

TEST_F(Seam, PeekCountsWithoutRemovingAndFailsOnlyOnceAllIsRead) {
  const std::string name = Unique("pipe");
  platform::PipeServer server = CreateServer(name);
  ASSERT_TRUE(server);
  Peer peer;
  StartPeer(peer, "connect:" + name + " read:go write:abcdef close");
  ASSERT_TRUE(IsConnected(AcceptWithin(server, kPeerTimeoutMs)));
  WriteToServer(server, "go");
  ASSERT_EQ(peer.Finish(), seam::kOk);

  std::uint32_t available = 0;
  ASSERT_EQ(server.Peek(&available), 0u);
  EXPECT_EQ(available, 6u);
  ASSERT_EQ(server.Peek(&available), 0u);
  EXPECT_EQ(available, 6u);
  char buffer[8] = {};
  std::uint32_t done = 0;
  ASSERT_EQ(server.Read(buffer, 2, &done), 0u);
  EXPECT_EQ(std::string(buffer, done), "ab");
  ASSERT_EQ(server.Peek(&available), 0u);
  EXPECT_EQ(available, 4u);
  ASSERT_EQ(server.Read(buffer, sizeof(buffer), &done), 0u);
  EXPECT_EQ(std::string(buffer, done), "cdef");
  EXPECT_EQ(server.Peek(&available), kErrorBrokenPipe);
  EXPECT_EQ(available, 0u);
  EXPECT_NE(server.Write("z", 1, &done), 0u);
}

TEST_F(Seam, WriteBeforeAnyClientConnectedFails) {
  platform::PipeServer server = CreateServer(Unique("pipe"));
  ASSERT_TRUE(server);
  std::uint32_t done = 7;
  EXPECT_NE(server.Write("x", 1, &done), 0u);
  EXPECT_EQ(done, 0u);
}

TEST_F(Seam, NullOwnersFailWithInvalidArgument) {
  platform::PipeServer server;
  platform::PipeClient client;
  char buffer[4];
  std::uint32_t n = 0;
  EXPECT_EQ(server.TryAccept(), platform::kErrorInvalidArgument);
  EXPECT_EQ(server.Peek(&n), platform::kErrorInvalidArgument);
  EXPECT_EQ(server.Read(buffer, 4, &n), platform::kErrorInvalidArgument);
  EXPECT_EQ(server.Write(buffer, 4, &n), platform::kErrorInvalidArgument);
  EXPECT_NE(client.Write(buffer, 4), 0u);
  std::uint32_t error = 0;
  EXPECT_FALSE(platform::PipeClient::Connect(seam::PipeName(Unique("none")).c_str(), &error));
  EXPECT_NE(error, 0u);
}

// Wine 8 ignores FILE_FLAG_FIRST_PIPE_INSTANCE; the Win32 backend checks the
// instance count itself, so this holds there too.
TEST_F(Seam, ExistingPipeNameFailsToBeCreatedAndTheFirstServerStillWorks) {
  const std::string name = Unique("pipe");
  platform::PipeServer first = CreateServer(name);
  ASSERT_TRUE(first);
  std::uint32_t error = 0;
  EXPECT_FALSE(platform::PipeServer::Create(seam::PipeName(name).c_str(), &error));
  EXPECT_NE(error, 0u);
  // The failed creation must not have disturbed the first server's wait.
  EXPECT_EQ(first.TryAccept(), kErrorPipeListening);

  Peer peer;
  StartPeer(peer, "connect:" + name + " write:first drain");
  ASSERT_TRUE(IsConnected(AcceptWithin(first, kPeerTimeoutMs)));
  EXPECT_EQ(ReadFromServer(first, 5), "first");
  first.Close();
  EXPECT_EQ(peer.Finish(), seam::kOk);
  // Closed, the name is free again.
  EXPECT_TRUE(CreateServer(name));
}

TEST_F(Seam, NameOfAServerThatWasKilledCanBeCreatedAgain) {
  const std::string name = Unique("pipe");
  const std::string ready = Unique("ready");
  platform::NamedEvent serving = MakeEvent(ready, true, false);
  ASSERT_TRUE(serving);
  Peer peer;
  StartPeer(peer, "serve:" + name + " set:" + ready + " sleep:" + std::to_string(kPeerTimeoutMs));
  ASSERT_TRUE(serving.Wait(kPeerTimeoutMs));
  peer.process.Kill();
  peer.Finish();
  // On POSIX the killed server's socket file is still there, and stale.
  EXPECT_TRUE(CreateServer(name));
}

// Wait ends when there is news (a client to accept, bytes, the peer's end)
// and otherwise sleeps: a handful of calls cover each step, where a Wait that
// returned at once would be called thousands of times.
TEST_F(Seam, ServerWaitEndsOnAClientOnBytesAndOnThePeersEnd) {
  const std::string name = Unique("wait");
  platform::PipeServer server = CreateServer(name);
  ASSERT_TRUE(server);
  Peer peer;
  StartPeer(peer, "sleep:300 connect:" + name + " sleep:300 write:abc read:xy sleep:300 close");
  auto waitUntil = [&](const std::function<bool()>& done) {
    int calls = 0;
    const std::uint64_t end = platform::MonotonicMs() + kPeerTimeoutMs;
    while (!done() && platform::MonotonicMs() < end) {
      server.Wait(kPeerTimeoutMs);
      ++calls;
    }
    EXPECT_TRUE(done());
    return calls;
  };
  std::uint32_t accepted = kErrorPipeListening;
  EXPECT_LT(waitUntil([&] {
              accepted = server.TryAccept();
              return accepted != kErrorPipeListening;
            }),
            20);
  ASSERT_TRUE(accepted == 0 || accepted == kErrorPipeConnected) << accepted;
  std::uint32_t available = 0;
  EXPECT_LT(waitUntil([&] { return server.Peek(&available) == 0 && available == 3; }), 20);
  EXPECT_EQ(ReadFromServer(server, 3), "abc");
  std::uint32_t done = 0;
  ASSERT_EQ(server.Write("xy", 2, &done), 0u);
  EXPECT_EQ(done, 2u);
  std::uint32_t code = 0;
  EXPECT_LT(waitUntil([&] { return (code = server.Peek(&available)) != 0; }), 20);
  EXPECT_EQ(code, platform::kErrorBrokenPipe);
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(Seam, PeerOfAnotherUserIsRefusedAndTheServerKeepsListening) {
  if (IsWindows()) {
    GTEST_SKIP() << "the peer uid check is the POSIX backend's";
  }
  const std::string name = Unique("pipe");
  platform::PipeServer server = CreateServer(name);
  ASSERT_TRUE(server);

  // setpriv switches only when we are root; with CAP_DAC_OVERRIDE kept, the
  // 0700 directory does not stop the peer and the uid check must.
  if (!CanSwitchUser()) {
    GTEST_SKIP() << "setpriv could not switch user (not root?)";
  }
  const std::string path = platform::NamedObjectFile(platform::NamedObjectKind::Pipe,
                                                     seam::PipeName(name).c_str());
  Peer foreign;
  StartForeign(foreign, "connect:" + path, kAttackerUid, true);
  int code = -1;
  const std::uint64_t end = platform::MonotonicMs() + kPeerTimeoutMs;
  while (!foreign.process.Wait(0, &code) && platform::MonotonicMs() < end) {
    ASSERT_EQ(server.TryAccept(), kErrorPipeListening);
    platform::SleepMs(2);
  }
  foreign.ended = true;
  EXPECT_EQ(code, 0) << "2: no socket, 3: the server kept the connection, 4: connect failed";
  EXPECT_EQ(server.TryAccept(), kErrorPipeListening);

  Peer peer;
  StartPeer(peer, "connect:" + name + " write:ok drain");
  ASSERT_TRUE(IsConnected(AcceptWithin(server, kPeerTimeoutMs)));
  EXPECT_EQ(ReadFromServer(server, 2), "ok");
  server.Close();
  EXPECT_EQ(peer.Finish(), seam::kOk);
}

TEST_F(Seam, FullPipeWritesNothingWithoutFailingAndClientReadsToTheEnd) {
  const std::string name = Unique("pipe");
  platform::PipeServer server = CreateServer(name);
  ASSERT_TRUE(server);
  std::uint32_t error = 0;
  platform::PipeClient client = platform::PipeClient::Connect(seam::PipeName(name).c_str(), &error);
  ASSERT_TRUE(client) << error;
  ASSERT_TRUE(IsConnected(AcceptWithin(server, kPeerTimeoutMs)));

  // Nobody reads yet: the buffers fill and a write moves 0 bytes, no error.
  const std::string chunk(4096, 'q');
  std::size_t written = 0;
  std::uint32_t done = 1;
  while (done != 0 && written < (64u << 20)) {
    ASSERT_EQ(server.Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()), &done), 0u);
    written += done;
  }
  ASSERT_EQ(done, 0u) << "64 MiB went into the pipe without a full buffer";
  server.Close();

  std::size_t read = 0;
  char buffer[8192];
  std::uint32_t code = 0;
  while ((code = client.Read(buffer, sizeof(buffer), &done)) == 0 && done > 0) read += done;
  EXPECT_EQ(code, kErrorBrokenPipe);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(read, written);
  EXPECT_NE(client.Write("x", 1), 0u);
}

// ----------------------------------------------------------------- events

TEST_F(Seam, AutoResetEventCreatedSignalledIsALockBetweenProcesses) {
  const std::string name = Unique("lock");
  platform::NamedEvent lock = MakeEvent(name, false, true);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(lock.Wait(0));
  const std::string e = name + ":";
  struct Step { std::string peerSteps; bool setBefore; bool takeAfter; };
  const Step steps[] = {
      {"notake:" + e + "50", false, false},                    // held by us: the peer times out
      {"take:" + e + "20000 notake:" + e + "0", true, false},  // given back: the peer takes it, once
      {"set:" + name, false, true},                            // the peer gives it back to us
  };
  for (const Step& s : steps) {
    const std::string& args = s.peerSteps;
    if (s.setBefore) {
      ASSERT_TRUE(lock.Set());
    }
    Peer peer;
    StartPeer(peer, args);
    EXPECT_EQ(peer.Finish(), seam::kOk) << args;
    EXPECT_EQ(lock.Wait(0), s.takeAfter) << args;
  }
}

TEST_F(Seam, CreateOrOpenOfAnExistingEventKeepsItsState) {
  const std::string name = Unique("ev");
  platform::NamedEvent event = MakeEvent(name, false, false);
  ASSERT_TRUE(event);
  // The peer opens with manual reset and signalled; neither may apply.
  Peer peer;
  StartPeer(peer, "notake:" + name + ":0");
  EXPECT_EQ(peer.Finish(), seam::kOk);
  ASSERT_TRUE(event.Set());
  Peer second;
  StartPeer(second, "take:" + name + ":0 notake:" + name + ":0");
  EXPECT_EQ(second.Finish(), seam::kOk);
}

TEST_F(Seam, ManualResetEventStaysSignalledAcrossWaits) {
  const std::string name = Unique("ev");
  platform::NamedEvent event = MakeEvent(name, true, false);
  ASSERT_TRUE(event);
  EXPECT_FALSE(event.Wait(0));
  ASSERT_TRUE(event.Set());
  Peer peer;
  StartPeer(peer, "take:" + name + ":0 take:" + name + ":0");
  EXPECT_EQ(peer.Finish(), seam::kOk);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
}

TEST_F(Seam, SetHandsAnAutoResetEventToTheWaitingProcess) {
  const std::string name = Unique("ev");
  platform::NamedEvent event = MakeEvent(name, false, false);
  ASSERT_TRUE(event);
  Peer peer;
  // Were the peer not yet waiting, our Wait(0) below would take the event.
  ASSERT_NO_FATAL_FAILURE(StartWaitingPeer(peer, name));
  ASSERT_TRUE(event.Set());
  EXPECT_FALSE(event.Wait(0)) << "the setter took back what belonged to the waiter";
  EXPECT_EQ(peer.Finish(), seam::kOk);
}

TEST_F(Seam, WaiterThatTimedOutNeitherSwallowsNorStrandsALaterSet) {
  platform::NamedEvent event = MakeEvent(Unique("ev"), false, false);
  ASSERT_TRUE(event);
  EXPECT_FALSE(event.Wait(20));
  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));   // not swallowed by the waiter that left
  EXPECT_FALSE(event.Wait(0));  // and taken once

  // An older waiter gives up; the Set goes to the one still waiting.
  std::atomic<int> shortResult{-1}, longResult{-1};
  std::thread shortWaiter([&] { shortResult = event.Wait(50) ? 1 : 0; });
  platform::SleepMs(10);
  std::thread longWaiter([&] { longResult = event.Wait(kPeerTimeoutMs) ? 1 : 0; });
  shortWaiter.join();
  platform::SleepMs(50);
  ASSERT_TRUE(event.Set());
  longWaiter.join();
  EXPECT_EQ(shortResult, 0);
  EXPECT_EQ(longResult, 1);
  EXPECT_FALSE(event.Wait(0));
}

TEST_F(Seam, WaiterKilledInItsWaitDoesNotStopLaterHandOffs) {
  const std::string name = Unique("ev");
  platform::NamedEvent event = MakeEvent(name, false, false);
  ASSERT_TRUE(event);
  {
    Peer peer;
    ASSERT_NO_FATAL_FAILURE(StartWaitingPeer(peer, name));  // the oldest waiter
    peer.process.Kill();
    EXPECT_NE(peer.Finish(), seam::kOk);  // reaped: no longer a process at all
  }
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = event.Wait(kPeerTimeoutMs) ? 1 : 0; });
    platform::SleepMs(50);
    ASSERT_TRUE(event.Set());
    waiter.join();
    EXPECT_EQ(result, 1) << "round " << round << ": the Set went to the dead waiter";
    EXPECT_FALSE(event.Wait(0)) << "round " << round;
  }
}

// Thousands of Waits that time out just as a Set grants them: each Set must
// end up with exactly one taker, the waiter or the Wait(0) after it. The
// setter aims at the waiter's expiry: it learns when a Wait(1) gives up,
// moves later while its Sets still come first, and sweeps a little around
// that point, so that a good share of the Sets meet the expiry itself.
TEST_F(Seam, WaitThatTimesOutAsItIsGrantedNeitherLosesNorDoublesTheEvent) {
  using Clock = std::chrono::steady_clock;
  platform::NamedEvent event = MakeEvent(Unique("ev"), false, false);
  ASSERT_TRUE(event);
  constexpr int kRounds = 3000;
  const Clock::rep kStep = Clock::duration(std::chrono::nanoseconds(300)).count();
  std::atomic<int> started{-1}, done{-1};
  std::atomic<Clock::rep> waitStart{0};
  std::atomic<Clock::rep> expiresAfter{Clock::duration(std::chrono::milliseconds(1)).count()};
  std::atomic<bool> setFailed{false};
  std::thread setter([&] {
    for (int round = 0; round < kRounds; ++round) {
      const std::uint64_t end = platform::MonotonicMs() + kPeerTimeoutMs;
      while (started.load() != round && platform::MonotonicMs() < end) std::this_thread::yield();
      if (started.load() != round) return;
      const auto sweep = std::chrono::nanoseconds(20 * (round % 81) - 1500);
      const Clock::time_point at = Clock::time_point(Clock::duration(waitStart.load())) +
                                   Clock::duration(expiresAfter.load()) + sweep;
      while (Clock::now() < at) {
      }
      if (!event.Set()) setFailed = true;
      done = round;
    }
  });
  int rounds = 0, lost = 0, doubled = 0;
  for (; rounds < kRounds; ++rounds) {
    const Clock::time_point start = Clock::now();
    waitStart = start.time_since_epoch().count();
    started = rounds;
    bool taken = event.Wait(1);
    if (taken) {
      expiresAfter = expiresAfter.load() + kStep;
    } else {
      expiresAfter = (Clock::now() - start).count();
    }
    const std::uint64_t end = platform::MonotonicMs() + kPeerTimeoutMs;
    while (done.load() != rounds && platform::MonotonicMs() < end) std::this_thread::yield();
    if (done.load() != rounds) break;  // the setter is stuck
    if (!taken) taken = event.Wait(0);
    if (!taken) ++lost;
    if (event.Wait(0)) ++doubled;
  }
  setter.join();
  EXPECT_EQ(rounds, kRounds);
  EXPECT_FALSE(setFailed);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
}

// --------------------------------------------------------------- mappings

TEST_F(Seam, MappedBlockWrittenByOneProcessIsReadByTheOther) {
  constexpr std::size_t kSize = 32u << 20;
  const std::string name = Unique("map");
  platform::FileMapping mapping;
  platform::MappedView view;
  ASSERT_NO_FATAL_FAILURE(CreateMapped(name, kSize, &mapping, &view));
  ASSERT_EQ(view.size(), kSize);
  auto* words = reinterpret_cast<std::uint32_t*>(view.data());

  Peer writer;
  StartPeer(writer, "mapwrite:" + name + ":" + std::to_string(kSize) + ":7");
  ASSERT_EQ(writer.Finish(), seam::kOk);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kSize / 4; ++i) wrong += words[i] != seam::PatternWord(i, 7);
  EXPECT_EQ(wrong, 0u);

  for (std::size_t i = 0; i < kSize / 4; ++i) words[i] = seam::PatternWord(i, 8);
  Peer reader;
  StartPeer(reader, "mapcheck:" + name + ":" + std::to_string(kSize) + ":8");
  EXPECT_EQ(reader.Finish(), seam::kOk);
}

TEST_F(Seam, MappingRefusesLargerViewsExistingNamesAndMissingOnes) {
  const std::u16string name = W(Unique("map"));
  std::uint32_t error = 0;
  platform::FileMapping mapping = platform::FileMapping::Create(name.c_str(), 65536, &error);
  ASSERT_TRUE(mapping) << error;

  error = 0;
  platform::MappedView tooLarge = mapping.Map(2 * 65536, &error);
  EXPECT_FALSE(tooLarge);
  EXPECT_NE(error, 0u);
  platform::MappedView fits = mapping.Map(65536, &error);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits.data()[65535], 0u);  // zero-filled
  platform::MappedView moved = std::move(fits);
  EXPECT_FALSE(fits);
  EXPECT_TRUE(moved);

  error = 0;
  EXPECT_FALSE(platform::FileMapping::Create(name.c_str(), 65536, &error));
  EXPECT_NE(error, 0u);
  error = 0;
  EXPECT_FALSE(platform::FileMapping::Open(W(Unique("none")).c_str(), &error));
  EXPECT_NE(error, 0u);
}

// ------------------------------------------- named objects on Linux: faults

// A section cannot shrink while mapped on Windows; on Linux the peer may
// truncate the file behind our view, and nothing of that may fault us.
TEST_F(Seam, CopyOutOfAMappingThePeerShrankFailsWithoutFaulting) {
  if (IsWindows()) {
    GTEST_SKIP() << "a mapped section cannot shrink";
  }
  constexpr std::size_t kSize = 8u << 20;
  for (const std::size_t kept : {std::size_t{0}, kSize / 2}) {
    const std::string name = Unique("map");
    platform::FileMapping mapping;
    platform::MappedView view;
    ASSERT_NO_FATAL_FAILURE(CreateMapped(name, kSize, &mapping, &view));
    auto* words = reinterpret_cast<std::uint32_t*>(view.data());
    for (std::size_t i = 0; i < kSize / 4; ++i) words[i] = seam::PatternWord(i, 3);

    const std::string file = platform::NamedObjectFile(platform::NamedObjectKind::Mapping,
                                                       W(name).c_str());
    ASSERT_EQ(RunForeign("shrink:" + file + ":" + std::to_string(kept)), seam::kOk);

    std::vector<std::uint32_t> out(kSize / 4, 0xFFFFFFFFu);
    EXPECT_FALSE(view.CopyOut(0, out.data(), kSize)) << "kept " << kept;
    std::size_t wrongHead = 0, wrongTail = 0;
    for (std::size_t i = 0; i < kSize / 4; ++i) {
      if (i < kept / 4) {
        wrongHead += out[i] != seam::PatternWord(i, 3);
      } else {
        wrongTail += out[i] != 0;
      }
    }
    EXPECT_EQ(wrongHead, 0u) << "the part the peer kept, kept " << kept;
    EXPECT_EQ(wrongTail, 0u) << "the part it cut reads as zero, kept " << kept;

    // Later copies: false, or zeros where the object was cut; never a fault.
    std::fill(out.begin(), out.end(), 0xFFFFFFFFu);
    const bool again = view.CopyOut(kept, out.data(), kSize - kept);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < (kSize - kept) / 4; ++i) nonZero += out[i] != 0;
    EXPECT_TRUE(!again || nonZero == 0) << "kept " << kept;
    if (kept > 0) {
      EXPECT_TRUE(view.CopyOut(0, out.data(), kept)) << "what is still there copies as before";
      EXPECT_EQ(out[kept / 4 - 1], seam::PatternWord(kept / 4 - 1, 3));
    }
  }
}

TEST_F(Seam, CopiesRunningWhileThePeerShrinksTheMappingEndWithoutAFault) {
  if (IsWindows()) {
    GTEST_SKIP() << "a mapped section cannot shrink";
  }
  constexpr std::size_t kSize = 8u << 20;
  const std::string name = Unique("map");
  platform::FileMapping mapping;
  platform::MappedView view;
  ASSERT_NO_FATAL_FAILURE(CreateMapped(name, kSize, &mapping, &view));

  std::atomic<int> broken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> copiers;
  for (int t = 0; t < 2; ++t) {
    copiers.emplace_back([&] {
      std::vector<unsigned char> out(kSize);
      bool seen = false;
      while (!stop) {
        if (!view.CopyOut(0, out.data(), kSize) && !seen) {
          seen = true;
          ++broken;
        }
      }
    });
  }
  platform::SleepMs(20);
  const std::string file =
      platform::NamedObjectFile(platform::NamedObjectKind::Mapping, W(name).c_str());
  EXPECT_EQ(RunForeign("shrink:" + file + ":4096"), seam::kOk);
  support::WaitUntil([&] { return broken >= 1; }, kPeerTimeoutMs, 1);
  stop = true;
  for (std::thread& t : copiers) t.join();
  EXPECT_GE(broken, 1) << "no copy saw that the object was cut";
}

// Our handler is installed in a process that already has one: faults that
// are not ours (and signals sent) still reach it; without one, an
// unguarded fault still ends the process.
TEST_F(Seam, SigbusThatIsNotOursReachesTheHandlerInstalledBefore) {
  if (IsWindows()) {
    GTEST_SKIP() << "no SIGBUS";
  }
  for (const char* earlier : {"siginfo", "plain"}) {
    EXPECT_EQ(RunForeign(std::string("fault:") + earlier), seam::kOk)
        << earlier << " (" << seam::kFaultMishandled << ": a fault went to the wrong handler)";
  }
  // A sanitizer's own handler would be the one before ours; with it off,
  // the default stands before ours there too.
  const int code = RunForeign("fault:none", -1, false,
                              "ASAN_OPTIONS=handle_sigbus=0 TSAN_OPTIONS=handle_sigbus=0");
  EXPECT_NE(code, seam::kOk) << "an unguarded fault was swallowed";
  EXPECT_NE(code, seam::kFaultMishandled);
  EXPECT_NE(code, -1000);
}

// ------------------------------------- named objects on Linux: directory

TEST_F(Seam, RuntimeDirectoryIsPrivateAndOnlyEverOurs) {
  if (IsWindows()) {
    GTEST_SKIP() << "the kernel keeps the names";
  }
  if (!CanSwitchUser()) {
    GTEST_SKIP() << "setpriv could not switch user (not root?)";
  }
  // We are the victim; the attacker and the victim plant with their own uid.
  const int us = VictimUid();
  const int them = kAttackerUid;
  const std::string tag = std::to_string(platform::CurrentProcessId());
  const std::string shm = "/dev/shm/ostrazq-" + std::to_string(us);
  const std::string xdg = "/dev/shm/ozq-t-" + tag + "-xdg";
  const std::string own = "/dev/shm/ozq-t-" + tag + "-own";
  const std::string build = N(util::DirectoryOfPath(platform::ExecutablePath()));
  const std::string disk = build + "/ozq-t-" + tag;
  const bool diskIsMemory = RunForeign("memfs:" + build) == 0;
  const std::string var = platform::kRuntimeDirVariable;
  struct Row {
    const char* what;
    std::vector<std::pair<int, std::string>> plants;  // uid, "kind:path"
    std::string env;
    std::string expected;  // "" none; ending in "-": a mkdtemp directory
  };
  const std::vector<Row> rows = {
      {"XDG dir ours", {{us, "mode700dir:" + xdg}}, "XDG_RUNTIME_DIR=" + xdg, xdg + "/ostrazq"},
      {"XDG dir not ours", {{them, "dir:" + xdg}}, "XDG_RUNTIME_DIR=" + xdg, shm},
      {"XDG dir a symlink", {{us, "dirlink:" + xdg}}, "XDG_RUNTIME_DIR=" + xdg, shm},
      {"XDG dir on a disk", {{us, "mode700dir:" + disk}}, "XDG_RUNTIME_DIR=" + disk,
       diskIsMemory ? disk + "/ostrazq" : shm},
      {"XDG dir relative", {}, "XDG_RUNTIME_DIR=run/user", shm},
      {"XDG unset", {}, "", shm},
      {"per-user name someone else's directory", {{them, "dir:" + shm}}, "", shm + "-"},
      {"per-user name a symlink", {{them, "dirlink:" + shm}}, "", shm + "-"},
      {"per-user name a file", {{them, "file:" + shm}}, "", shm + "-"},
      {"per-user name ours with mode 0755", {{us, "mode755dir:" + shm}}, "", shm},
      {"variable ours", {{us, "mode700dir:" + own}, {us, "mode700dir:" + xdg}},
       var + "=" + own + " XDG_RUNTIME_DIR=" + xdg, own},
      {"variable with mode 0755", {{us, "mode755dir:" + own}}, var + "=" + own, ""},
      {"variable someone else's", {{them, "mode700dir:" + own}}, var + "=" + own, ""},
      {"variable a symlink", {{us, "dirlink:" + own}}, var + "=" + own, ""},
      {"variable relative", {}, var + "=ozq-relative", ""},
      {"variable missing", {}, var + "=" + own, ""},
  };
  auto cleanUp = [&] {
    std::vector<std::string> paths = {shm, xdg, own, disk};
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
      const std::string path = entry.path().string();
      if (path.compare(0, shm.size() + 1, shm + "-") == 0) paths.push_back(path);
    }
    RemovePaths(paths);
  };
  for (const Row& row : rows) {
    cleanUp();
    for (const auto& plant : row.plants) {
      ASSERT_EQ(RunForeign("plant:" + plant.second, plant.first, true), seam::kOk) << row.what;
    }
    const int code =
        RunForeign("dir:" + row.expected + " session:" + Unique("s"), us, false, row.env);
    EXPECT_EQ(code, row.expected.empty() ? seam::kPipeFailed : seam::kOk)
        << row.what << " (" << seam::kDirMismatch << ": another directory; "
        << seam::kPipeFailed << ": named objects failed)";
  }
  cleanUp();
}

// Someone else (here with CAP_DAC_OVERRIDE, so that our 0700 directory does
// not stop it) puts an object under a name we use: we never use it.
TEST_F(Seam, ObjectThatAnotherUserPlantedUnderOurNameIsNeverUsed) {
  if (IsWindows()) {
    GTEST_SKIP() << "the kernel keeps the names";
  }
  if (!CanSwitchUser()) {
    GTEST_SKIP() << "setpriv could not switch user (not root?)";
  }
  using Kind = platform::NamedObjectKind;
  struct Row { const char* plant; Kind kind; };
  const Row rows[] = {
      {"file", Kind::Event}, {"file", Kind::Mapping}, {"symlink", Kind::Mapping},
      {"dir", Kind::Mapping}, {"socket", Kind::Pipe},
  };
  auto nameOf = [](Kind kind) {
    return kind == Kind::Pipe ? seam::PipeName(Unique("pipe")) : W(Unique("obj"));
  };
  for (const Row& row : rows) {
    const std::string what = std::string(row.plant) + " as " +
                             (row.kind == Kind::Event     ? "event"
                              : row.kind == Kind::Mapping ? "mapping"
                                                          : "pipe");
    const std::u16string name = nameOf(row.kind);
    const std::string path = platform::NamedObjectFile(row.kind, name.c_str());
    // What a use of the planted object would change: the file, or the
    // symlink's target.
    const std::string watched = path + (std::string(row.plant) == "symlink" ? ".target" : "");
    ASSERT_FALSE(path.empty());
    Peer planter;
    StartForeign(planter, "plant:" + std::string(row.plant) + ":" + path + " sleep:" +
                              std::to_string(kPeerTimeoutMs), kAttackerUid, true);
    std::error_code ec;
    ASSERT_TRUE(support::WaitUntil([&] { return fs::exists(fs::symlink_status(path, ec)); }, kPeerTimeoutMs, 2))
        << what;
    const std::string before = Contents(watched);

    std::uint32_t error = 0;
    const std::u16string fresh = nameOf(row.kind);
    switch (row.kind) {
      case Kind::Event: {
        // Refused, or (while events are elsewhere) never reached.
        using platform::NamedEvent;
        NamedEvent event = NamedEvent::CreateOrOpen(name.c_str(), false, false, &error);
        if (event) event.Set();
        EXPECT_TRUE(NamedEvent::CreateOrOpen(fresh.c_str(), false, false, &error)) << what;
        break;
      }
      case Kind::Mapping:
        EXPECT_FALSE(platform::FileMapping::Open(name.c_str(), &error)) << what;
        EXPECT_FALSE(platform::FileMapping::Create(name.c_str(), 4096, &error)) << what;
        EXPECT_TRUE(platform::FileMapping::Create(fresh.c_str(), 4096, &error)) << what;
        break;
      case Kind::Pipe:
        EXPECT_FALSE(platform::PipeClient::Connect(name.c_str(), &error)) << what;
        EXPECT_FALSE(platform::PipeServer::Create(name.c_str(), &error)) << what;
        EXPECT_TRUE(platform::PipeServer::Create(fresh.c_str(), &error)) << what;
        break;
    }
    EXPECT_EQ(Contents(watched), before) << what << ": the planted object was changed";
    planter.process.Kill();
    planter.Finish();
    RemovePaths({path});
  }
}

TEST_F(Seam, FifoSymlinkOrOpenFilePlantedUnderAMappingNameIsRefusedAtOnce) {
  if (IsWindows()) {
    GTEST_SKIP() << "the kernel keeps the names";
  }
  for (const char* plant : {"fifo", "symlink", "groupfile", "dir"}) {
    const std::u16string name = W(Unique("obj"));
    const std::string path =
        platform::NamedObjectFile(platform::NamedObjectKind::Mapping, name.c_str());
    ASSERT_EQ(RunForeign("plant:" + std::string(plant) + ":" + path), seam::kOk) << plant;
    auto opened = std::make_shared<std::atomic<int>>(-1);
    EXPECT_TRUE(support::RunBounded([name, opened] {
      std::uint32_t error = 0;
      *opened = platform::FileMapping::Open(name.c_str(), &error) ? 1 : 0;
    }, kPeerTimeoutMs)) << plant << ": Open blocked";
    EXPECT_EQ(*opened, 0) << plant;
    // The event of that name: whatever it does, it returns.
    const std::u16string eventName = W(Unique("obj"));
    const std::string eventPath =
        platform::NamedObjectFile(platform::NamedObjectKind::Event, eventName.c_str());
    ASSERT_EQ(RunForeign("plant:" + std::string(plant) + ":" + eventPath), seam::kOk) << plant;
    EXPECT_TRUE(support::RunBounded([eventName] {
      std::uint32_t error = 0;
      platform::NamedEvent::CreateOrOpen(eventName.c_str(), false, false, &error);
    }, kPeerTimeoutMs)) << plant << ": the event blocked";
    RemovePaths({path, eventPath});
  }
}

// ----------------------------------------- named objects on Linux: sweep

TEST_F(Seam, SweepRemovesOnlyOurObjectsOfEndedProcesses) {
  if (IsWindows()) {
    GTEST_SKIP() << "names go with their last handle";
  }
  // A marker of this run alone, so that the sweep leaves other tests be.
  const std::string marker = "OZQSWEEP" + std::to_string(platform::CurrentProcessId()) + "T";
  const std::string dead = EndedPid();
  const std::string live = Hex8(platform::CurrentProcessId());
  const std::string ipc = marker + dead + "6B2C85C52712";
  const bool root = CanSwitchUser();
  struct Row { std::string file; const char* plant; int uid; bool goes; };
  const std::vector<Row> rows = {
      {"ozq-ev-" + ipc + "_runevent", "file", -1, true},
      {"ozq-ev-" + ipc + "_frameevent", "file", -1, true},
      {"ozq-map-" + ipc + "_framemap", "file", -1, true},
      {"ZQ_IPC_PIPE_S_" + ipc, "socket", -1, true},
      {"ZQ_IPC_PIPE_C_" + ipc, "socket", -1, true},
      {"ozq-ev-" + marker + live + "6B2C85C52712_runevent", "file", -1, false},
      {"ozq-map-OTHERMARK" + dead + "_framemap", "file", -1, false},
      {"ozq-map-" + marker + "00001a2b_framemap", "file", -1, false},
      {"ozq-map-" + marker + dead.substr(0, 7), "file", -1, false},
      {"ozq-map-" + marker + "00000000_framemap", "file", -1, false},
      {"ozq-map-" + marker + "FFFFFFFF_framemap", "file", -1, false},
      {"ozq-map-" + marker + dead + "_dir", "dir", -1, false},
      {"ozq-map-" + marker + dead + "_link", "dirlink", -1, false},
      {"ozq-map-" + marker + dead + "_theirs", "file", root ? kAttackerUid : -2, false},
  };
  const std::string directory = platform::NamedObjectDirectory();
  ASSERT_FALSE(directory.empty());
  std::vector<std::string> paths;
  for (const Row& row : rows) {
    if (row.uid == -2) continue;
    paths.push_back(directory + "/" + row.file);
    ASSERT_EQ(RunForeign("plant:" + std::string(row.plant) + ":" + paths.back(), row.uid, true),
              seam::kOk) << row.file;
  }
  platform::RemoveObjectsOfEndedProcesses(W(marker).c_str());
  std::size_t i = 0;
  for (const Row& row : rows) {
    if (row.uid == -2) continue;
    std::error_code ec;
    EXPECT_EQ(fs::exists(fs::symlink_status(paths[i++], ec)), !row.goes) << row.file;
  }
  RemovePaths(paths);
}

// Sessions that open together sweep together: whichever of them sweeps,
// what an ended process left goes, and the next round sweeps again.
TEST_F(Seam, SweepsAskedForAtOnceStillRemoveWhatEndedProcessesLeft) {
  if (IsWindows()) {
    GTEST_SKIP() << "names go with their last handle";
  }
  const std::string marker = "OZQSWEEPS" + std::to_string(platform::CurrentProcessId()) + "T";
  const std::string dead = EndedPid();
  const std::string directory = platform::NamedObjectDirectory();
  ASSERT_FALSE(directory.empty());
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
      paths.push_back(directory + "/ozq-ev-" + marker + dead + std::to_string(round) + std::to_string(i) + "_runevent");
      ASSERT_TRUE(std::ofstream(paths.back()).good()) << paths.back();
    }
    std::vector<std::thread> sweepers;
    for (int t = 0; t < 8; ++t) sweepers.emplace_back([&] { platform::RemoveObjectsOfEndedProcesses(W(marker).c_str()); });
    for (std::thread& sweeper : sweepers) sweeper.join();
    for (const std::string& path : paths) EXPECT_FALSE(fs::exists(path)) << "round " << round << ": " << path;
    RemovePaths(paths);
  }
}

// -------------------------------------------------------------- processes

TEST_F(Seam, ChildReceivesTheCommandLineTokens) {
  struct Case { std::string args; std::vector<std::string> posix, windows; };
  const std::vector<Case> cases = {
      {"one", {"one"}, {"one"}},
      // POSIX splits at single spaces: an empty value keeps its place. The
      // Windows C runtime folds runs of spaces.
      {"/ipc  e30= -", {"/ipc", "", "e30=", "-"}, {"/ipc", "e30=", "-"}},
      {"tail ", {"tail", ""}, {"tail"}},
  };
  for (const Case& c : cases) {
    const std::string pipe = Unique("echo");
    platform::PipeServer server = CreateServer(pipe);
    ASSERT_TRUE(server);
    Peer peer;
    StartPeer(peer, "echo " + pipe + " " + c.args);
    // The helper may already have written and left (kErrorNoData on Windows).
    ASSERT_NE(AcceptWithin(server, kPeerTimeoutMs), kErrorPipeListening) << c.args;
    const std::string text = ReadFromServer(server);
    EXPECT_EQ(peer.Finish(), seam::kOk);

    std::vector<std::string> argv;
    for (std::size_t begin = 0, nl; (nl = text.find('\n', begin)) != std::string::npos; begin = nl + 1) {
      argv.push_back(text.substr(begin, nl - begin));
    }
    std::vector<std::string> expected = {
        IsWindows() ? "seam_peer" : N(HelperPath(u"seam_peer")), "echo", pipe};
    for (const std::string& arg : IsWindows() ? c.windows : c.posix) expected.push_back(arg);
    EXPECT_EQ(argv, expected) << "args \"" << c.args << "\"";
  }
}

TEST_F(Seam, WaitGivesTheExitCodeAndKillEndsTheChild) {
  Peer exits;
  StartPeer(exits, "exit:7");
  EXPECT_EQ(exits.Finish(), 7);

  Peer sleeper;
  StartPeer(sleeper, "sleep:" + std::to_string(kPeerTimeoutMs));
  EXPECT_NE(sleeper.process.Id(), 0u);
  EXPECT_NE(sleeper.process.Id(), platform::CurrentProcessId());
  int code = -1;
  EXPECT_FALSE(sleeper.process.Wait(0, &code));
  sleeper.process.Kill();
  ASSERT_TRUE(sleeper.process.Wait(kPeerTimeoutMs, &code));
  sleeper.ended = true;
  if (!IsWindows()) {
    EXPECT_EQ(code, 128 + 9);
  }
}

TEST_F(Seam, MissingExecutableFailsWithoutCrashing) {
  std::uint32_t error = 0;
  platform::Process process =
      platform::Process::Start(HelperPath(u"no-such-peer.exe"), u"a b", &error);
  EXPECT_FALSE(process);
  EXPECT_NE(error, 0u);
  int code = 0;
  EXPECT_FALSE(process.Wait(0, &code));
  process.Kill();
  process.Close();

  // The child's failed exec comes back as the start's error.
  struct Case { std::u16string path; int posixError; };
  const Case cases[] = {
      {HelperPath(u"no-such-peer.exe"), ENOENT},
      {util::DirectoryOfPath(platform::ExecutablePath()), EACCES},
  };
  for (const Case& c : cases) {
    error = 0;
    EXPECT_FALSE(platform::Process::Start(c.path, u"a b", &error)) << N(c.path);
    EXPECT_NE(error, 0u) << N(c.path);
    if (!IsWindows()) {
      EXPECT_EQ(error, static_cast<std::uint32_t>(c.posixError)) << N(c.path);
    }
  }
}

// Starts from several threads at once: each caller gets its own child back.
TEST_F(Seam, ConcurrentStartsEachGetTheirOwnChild) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  std::mutex lock;
  std::vector<std::string> wrong;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong, &lock] {
      for (int round = 0; round < kRounds; ++round) {
        Peer peer;
        const int code = 20 + t * kRounds + round;
        std::uint32_t error = 0;
        peer.process = StartSeamPeer("exit:" + std::to_string(code), &error);
        const int got = peer.process ? peer.Finish() : -2000 - static_cast<int>(error);
        if (got != code) {
          std::lock_guard<std::mutex> hold(lock);
          wrong.push_back(std::to_string(code) + " gave " + std::to_string(got));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// True once the peer on the other end of `server` has gone (its process
// ended, so the system closed its end), within timeoutMs. Bytes it left are
// discarded.
bool PeerGoneWithin(platform::PipeServer& server, std::uint32_t timeoutMs) {
  std::uint32_t code = 0;
  support::WaitUntil([&] {
    std::uint32_t available = 0;
    code = server.Peek(&available);
    if (code != 0) return true;
    if (available > 0) {
      char buffer[256];
      std::uint32_t done = 0;
      server.Read(buffer, std::min<std::uint32_t>(available, sizeof(buffer)), &done);
    }
    return false;
  }, timeoutMs, 5);
  return code == kErrorBrokenPipe;
}

// The middle process starts a grandchild, from its main thread or from a
// thread that has ended before, and is then killed: the grandchild must not
// outlive it.
TEST_F(Seam, ChildDiesWithTheProcessThatStartedIt) {
  for (const char* start : {"spawn", "spawnthread"}) {
    const std::string pipe = Unique("orphan");
    const std::string ready = Unique("ready");
    platform::PipeServer server = CreateServer(pipe);
    platform::NamedEvent started = MakeEvent(ready, true, false);
    ASSERT_TRUE(server && started);
    Peer middle;
    StartPeer(middle, std::string(start) + ":" + pipe + " set:" + ready + " sleep:60000");
    ASSERT_TRUE(IsConnected(AcceptWithin(server, kPeerTimeoutMs))) << start;
    ASSERT_EQ(ReadFromServer(server, 2), "up") << start;
    ASSERT_TRUE(started.Wait(kPeerTimeoutMs)) << start;
    // The starting thread has ended: a death signal tied to it would have
    // come by now.
    platform::SleepMs(500);
    WriteToServer(server, "ping");
    ASSERT_EQ(ReadFromServer(server, 4), "pong") << start << ": gone with its starting thread";

    middle.process.Kill();
    EXPECT_NE(middle.Finish(), -1000);
    EXPECT_TRUE(PeerGoneWithin(server, 10000)) << start << ": the grandchild outlived its parent";
  }
}

TEST_F(Seam, EndAfterKillsAChildThatOutstaysItsTimeOutAndLeavesOneThatEndsInTime) {
  struct Case { std::string steps; std::uint32_t timeoutMs; std::string wrote; bool killed; };
  const Case cases[] = {
      {"ignoresignals write:up sleep:60000", 1000, "up", true},
      {"write:up sleep:200 write:done", 20000, "updone", false},
  };
  for (const Case& c : cases) {
    const std::string pipe = Unique("end");
    platform::PipeServer server = CreateServer(pipe);
    ASSERT_TRUE(server);
    Peer peer;
    StartPeer(peer, "connect:" + pipe + " " + c.steps);
    ASSERT_NE(AcceptWithin(server, kPeerTimeoutMs), kErrorPipeListening) << c.steps;
    ASSERT_EQ(ReadFromServer(server, 2), "up") << c.steps;
    const std::uint32_t pid = peer.process.Id();
    const std::uint64_t given = platform::MonotonicMs();
    peer.process.EndAfter(c.timeoutMs);
    EXPECT_FALSE(peer.process);

    if (c.killed) {
      std::uint32_t available = 0;
      EXPECT_EQ(server.Peek(&available), 0u) << "ended before its time-out";
    } else {
      EXPECT_EQ(ReadFromServer(server, 4), "done") << "ended before it was done";
    }
    EXPECT_TRUE(PeerGoneWithin(server, c.timeoutMs + kPeerTimeoutMs)) << c.steps;
    if (c.killed) {
      EXPECT_GE(platform::MonotonicMs() - given, c.timeoutMs) << "ended before its time-out";
    }
    if (!IsWindows()) {
      EXPECT_TRUE(ReapedWithin(pid, kPeerTimeoutMs)) << c.steps << ": left a zombie";
    }
  }
}

// Children given up together keep their own deadlines: one that waits long
// for its end does not hold up another's.
TEST_F(Seam, EndAfterKeepsEachChildsDeadlineWhenSeveralAreGivenUpTogether) {
  struct Case { std::string steps; std::uint32_t timeoutMs; bool killed; };
  const Case cases[] = {
      {"write:up sleep:300 write:done", 30000, false},
      {"ignoresignals write:up sleep:60000", 1000, true},
      {"write:up sleep:100 write:done", 30000, false},
      {"ignoresignals write:up sleep:60000", 500, true},
  };
  struct Child { platform::PipeServer server; Peer peer; std::uint32_t pid = 0; };
  std::vector<Child> children(std::size(cases));
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::string name = "ends" + std::to_string(i);
    const std::string pipe = Unique(name.c_str());
    children[i].server = CreateServer(pipe);
    ASSERT_TRUE(children[i].server);
    StartPeer(children[i].peer, "connect:" + pipe + " " + cases[i].steps);
    ASSERT_NE(AcceptWithin(children[i].server, kPeerTimeoutMs), kErrorPipeListening) << cases[i].steps;
    ASSERT_EQ(ReadFromServer(children[i].server, 2), "up") << cases[i].steps;
    children[i].pid = children[i].peer.process.Id();
  }
  const std::uint64_t given = platform::MonotonicMs();
  for (std::size_t i = 0; i < children.size(); ++i) children[i].peer.process.EndAfter(cases[i].timeoutMs);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Case& c = cases[i];
    if (!c.killed) {
      EXPECT_EQ(ReadFromServer(children[i].server, 4), "done") << c.steps;
    }
    EXPECT_TRUE(PeerGoneWithin(children[i].server, 1000 + kPeerTimeoutMs)) << c.steps;
    if (c.killed) {
      EXPECT_GE(platform::MonotonicMs() - given, c.timeoutMs) << "ended before its time-out";
    }
    if (!IsWindows()) {
      EXPECT_TRUE(ReapedWithin(children[i].pid, kPeerTimeoutMs)) << c.steps << ": left a zombie";
    }
  }
}

// Giving up the handle is not a reason to end the child (a released
// session plays to its end), and on POSIX it is reaped once it ends.
TEST_F(Seam, CloseLeavesTheChildRunning) {
  const std::string pipe = Unique("close");
  platform::PipeServer server = CreateServer(pipe);
  ASSERT_TRUE(server);
  Peer peer;
  StartPeer(peer, "connect:" + pipe + " write:up read:ping write:pong");
  ASSERT_NE(AcceptWithin(server, kPeerTimeoutMs), kErrorPipeListening);
  ASSERT_EQ(ReadFromServer(server, 2), "up");
  const std::uint32_t pid = peer.process.Id();
  peer.process.Close();
  platform::SleepMs(500);
  WriteToServer(server, "ping");
  EXPECT_EQ(ReadFromServer(server, 4), "pong");
  EXPECT_TRUE(PeerGoneWithin(server, kPeerTimeoutMs));
  if (!IsWindows()) {
    EXPECT_TRUE(ReapedWithin(pid, kPeerTimeoutMs)) << "left a zombie";
  }
}

TEST_F(Seam, ChildFindsTheNamedObjectDirectoryInItsEnvironment) {
  if (IsWindows()) {
    GTEST_SKIP() << "the Windows kernel keeps the names";
  }
  // Settled before the environment changes below.
  const std::string dir = platform::NamedObjectDirectory();
  const char* const original = std::getenv(platform::kRuntimeDirVariable);
  const std::string restore = original != nullptr ? original : "";
  static std::string setting;  // putenv keeps the string itself
  struct Case { const char* hostValue; };
  for (const Case& c : {Case{nullptr}, Case{"/stale/ostrazq"}}) {
    if (c.hostValue != nullptr) {
      setting = std::string(platform::kRuntimeDirVariable) + "=" + c.hostValue;
      putenv(&setting[0]);
    }
    const std::string pipe = Unique("env");
    platform::PipeServer server = CreateServer(pipe);
    ASSERT_TRUE(server);
    Peer peer;
    StartPeer(peer, "echoenv " + pipe + " " + platform::kRuntimeDirVariable);
    ASSERT_NE(AcceptWithin(server, kPeerTimeoutMs), kErrorPipeListening);
    const std::string seen = ReadFromServer(server);
    EXPECT_EQ(peer.Finish(), seam::kOk);
    const char* hostNow = std::getenv(platform::kRuntimeDirVariable);
    const std::string expected = !dir.empty()          ? "set:" + dir
                                 : hostNow != nullptr ? "set:" + std::string(hostNow)
                                                      : "unset";
    EXPECT_EQ(seen, expected) << "host value " << (c.hostValue ? c.hostValue : "(none)");
  }
  static std::string reset;
  reset = std::string(platform::kRuntimeDirVariable) + (original != nullptr ? "=" + restore : "");
  putenv(&reset[0]);
}

// ------------------------------------------------------------ debug output

TEST(DebugOutput, SinkReceivesTheTextUnchanged) {
  std::u16string captured;
  platform::SetDebugSink(
      [](const char16_t* text, void* context) { *static_cast<std::u16string*>(context) += text; },
      &captured);
  platform::DebugOutput(u"line one\r\n");
  platform::DebugOutput(u"\u00e9\u4e2d");
  platform::SetDebugSink(nullptr, nullptr);
  EXPECT_EQ(captured, u"line one\r\n\u00e9\u4e2d");
  // The system's own output again: must not crash, with or without text.
  platform::DebugOutput(u"platform_tests: debug output without a sink\n");
  platform::DebugOutput(nullptr);
  EXPECT_EQ(captured, u"line one\r\n\u00e9\u4e2d");
}

}  // namespace
