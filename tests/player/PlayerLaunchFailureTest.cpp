// A library copy with no player executable beside it: an open whose player
// process cannot be started ends as a closed session, so the host hears of it
// and can release the player.
#include <gtest/gtest.h>

#include "tests/support/Harness.h"

namespace {

TEST(PlayerLaunchFailure, MissingPlayerEndsTheSessionAndReleaseWorks) {
  support::Host host("lib-empty");
  host->PlayVideoUrl("x");
  ASSERT_TRUE(host.recorder->WaitForEvent("status:-2"));
  host->PlayFile(1, nullptr);
  ASSERT_TRUE(host.recorder->WaitFor(
      [](const auto& e) { return support::WithPrefix(e, "status:").size() >= 2; }));
  host.Release();
  ASSERT_TRUE(host.recorder->WaitForRelease());
  EXPECT_EQ(host.recorder->Events(),
            (std::vector<std::string>{"status:-2", "status:-2", "release"}));
}

}  // namespace
