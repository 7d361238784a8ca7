// The player's end of a session against a hostile host: whatever the host
// writes on the command pipe, the bytes the player keeps stay bounded and
// the next well-formed command still arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ipc/FrameExtractor.h"
#include "ipc/PipeChannel.h"
#include "ipc/Wire.h"
#include "platform/Errors.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "playerapp/PlayerConnection.h"
#include "tests/support/Platform.h"

namespace {

std::u16string UniqueName() {
  static std::atomic<int> counter{0};
  return platform::Utf8ToUtf16("pconn_" + std::to_string(platform::CurrentProcessId()) + "_" +
                               std::to_string(platform::MonotonicMs() % 100000000) + "_" +
                               std::to_string(counter++));
}

// A host's command pipe with a player connected to it.
struct CommandPipePair {
  PipeChannel host{platform::PipeServer()};
  PlayerConnection player;

  void Open() {
    const std::u16string name = UniqueName();
    std::uint32_t error = 0;
    host.Pipe = platform::PipeServer::Create(CommandPipeName(name).c_str(), &error);
    ASSERT_TRUE(host.Pipe) << error;
    ASSERT_TRUE(player.Connect(name, false, true, 5000, &error)) << error;
    for (int tries = 0; host.Pipe.TryAccept() == platform::kErrorPipeListening; ++tries) {
      ASSERT_LT(tries, 500) << "the host never saw the player connect";
      platform::SleepMs(10);
    }
  }

  // In pieces that fit the pipe's buffer: Wine refuses a larger write whole
  // while the reader only polls.
  std::uint32_t Write(const std::string& bytes) {
    constexpr std::size_t kPiece = 4096;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      const auto n = static_cast<std::uint32_t>(std::min(kPiece, bytes.size() - at));
      if (const std::uint32_t error = host.WriteAll(host.Pipe, bytes.data() + at, n)) return error;
    }
    return 0;
  }
};

std::string Command(const char* name, const char* payload) {
  return EncodeMessage({IPCParam(MsgCommand), IPCParam(name), IPCParam(payload)});
}

struct HostileCase {
  const char* what;
  std::string bytes;  // written before a well-formed command
};

TEST(PlayerConnection, WhatAHostWritesOutsideFramesIsNotKept) {
  const std::size_t bound = FrameExtractor::kMaxOpenFrame;
  const std::vector<HostileCase> cases = {
      {"stray bytes without a bracket", std::string(4u << 20, 'x')},
      {"an open frame that never closes", "[" + std::string(bound + (1u << 20), 'a')},
      {"an open frame closed only past the bound", "[" + std::string(bound + (1u << 20), 'a') + "]"},
      {"stray closes and junk", std::string(1u << 20, ']') + std::string(1u << 20, 'y')},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    CommandPipePair pipes;
    ASSERT_NO_FATAL_FAILURE(pipes.Open());
    // The host writes on its own thread; the player reads until it has taken
    // everything and found no frame in it.
    std::atomic<bool> written{false};
    std::uint32_t writeError = 0;
    std::thread writer([&] {
      writeError = pipes.Write(c.bytes);
      written = true;
    });
    IPCMessage message;
    PlayerConnection::ReadResult result = PlayerConnection::ReadResult::Message;
    const std::uint64_t giveUp = platform::MonotonicMs() + support::BulkPipeBoundMs();
    while (!(written && result == PlayerConnection::ReadResult::Timeout) &&
           platform::MonotonicMs() < giveUp) {
      result = pipes.player.ReadCommand(message, 100);
      if (result != PlayerConnection::ReadResult::Timeout) break;
    }
    writer.join();
    ASSERT_EQ(result, PlayerConnection::ReadResult::Timeout) << "a frame out of junk, or a broken pipe";
    ASSERT_EQ(writeError, 0u);
    EXPECT_EQ(pipes.player.PendingCommandBytes(), 0u);

    ASSERT_EQ(pipes.Write(Command("Pause", "")), 0u);
    ASSERT_EQ(pipes.player.ReadCommand(message, 5000), PlayerConnection::ReadResult::Message);
    ASSERT_EQ(message.Params.size(), 3u);
    EXPECT_EQ(message.Params[1].AsString(), "Pause");
    EXPECT_EQ(pipes.player.PendingCommandBytes(), 0u);
  }
}

TEST(PlayerConnection, CommandsArriveWholeFromSmallPieces) {
  CommandPipePair pipes;
  ASSERT_NO_FATAL_FAILURE(pipes.Open());
  const std::string payload = "{\"vbr\":\"[a]\\\\b\"}";  // brackets and a backslash to escape
  const std::string stream = "junk]" + Command("SetVbr", payload.c_str()) + "[]" + Command("Stop", "");
  std::vector<std::string> got;
  IPCMessage message;
  auto readAll = [&](std::uint32_t waitMs) {
    while (pipes.player.ReadCommand(message, waitMs) == PlayerConnection::ReadResult::Message)
      got.push_back(message.Params[1].AsString() + "|" + message.Params[2].AsString());
  };
  for (std::size_t at = 0; at < stream.size(); at += 3) {
    ASSERT_EQ(pipes.Write(stream.substr(at, 3)), 0u);
    readAll(0);
  }
  readAll(200);
  EXPECT_EQ(got, (std::vector<std::string>{"SetVbr|" + payload, "Stop|"}));
}

}  // namespace
