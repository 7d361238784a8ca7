// Many players in one host at once, round after round, each session ending a
// different way. Run under ThreadSanitizer as well: the threads of every
// player and session meet here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Harness.h"

using support::Host;
using support::Script;

namespace {

constexpr int kPlayers = 64;

int Rounds() {
  const char* rounds = std::getenv("OZQ_SOAK_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 3;
}

// The ways a session ends, one per player in turn.
std::string ScriptFor(int player, int round) {
  const std::string connect = R"({"op":"connect"},{"op":"announce"},{"op":"sync"})";
  const std::string frames = R"({"op":"frame","width":16,"height":8,"count":3,"seed":)" +
                             std::to_string(round) + "}";
  const std::string text = R"({"op":"text","text":"hello"})";
  switch ((player + round) % 4) {
    case 0:  // plays until stopped
      return Script({connect, frames, text, R"({"op":"waitcommand","name":"Stop"})"});
    case 1:  // ends with a status of its own
      return Script({connect, frames, R"({"op":"status","code":1})",
                     R"({"op":"waitcommand","name":"Stop"})"});
    case 2:  // leaves on its own
      return Script({connect, frames, text, R"({"op":"disconnect"},{"op":"exit","code":0})"});
    default:  // dies
      return Script({connect, frames, R"({"op":"crash"})"});
  }
}

TEST(PlayerSoak, SixtyFourPlayersOpenPlayAndEndRoundAfterRound) {
  for (int round = 0; round < Rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<Host>> hosts;
    for (int i = 0; i < kPlayers; ++i) {
      hosts.push_back(std::make_unique<Host>());
      const std::string script = ScriptFor(i, round);
      (*hosts.back())->SendCommand("Play", script.c_str());
    }
    // Every session reaches an end the host sees: a status of its own or -2.
    for (int i = 0; i < kPlayers; ++i) {
      if ((i + round) % 4 == 0) continue;
      EXPECT_TRUE(hosts[i]->recorder->WaitForPrefix("status:")) << "player " << i;
    }
    // Stop and release from several host threads at once.
    std::vector<std::thread> releasers;
    for (int t = 0; t < 4; ++t) {
      releasers.emplace_back([&, t] {
        for (int i = t; i < kPlayers; i += 4) {
          (*hosts[i])->Stop();
          hosts[i]->Release();
        }
      });
    }
    for (auto& r : releasers) r.join();
    for (int i = 0; i < kPlayers; ++i) {
      EXPECT_TRUE(hosts[i]->recorder->WaitForRelease()) << "player " << i;
      EXPECT_EQ(hosts[i]->recorder->ReleaseCount(), 1);
    }
  }
}

}  // namespace
