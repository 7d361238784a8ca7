// A session whose pipes cannot be created (their names are taken) ends as a
// closed session instead of waiting for ever. A process of its own, so the
// next session's id, and with it its pipe names, can be foretold.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "ipc/Wire.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/support/Harness.h"

namespace {

TEST(PlayerEndpointFailure, TakenPipeNamesEndTheSessionAndTheNextOpenWorks) {
  support::Host host;  // player 10001; its first session will be 10002
  // Take the send pipe's name for the seconds in which the open may happen.
  std::vector<platform::PipeServer> taken;
  const auto now = static_cast<unsigned>(std::time(nullptr));
  for (unsigned t = now; t < now + 5; ++t) {
    std::uint32_t error = 0;
    taken.push_back(platform::PipeServer::Create(
        CommandPipeName(IpcName(platform::CurrentProcessId(), t, 10002u)).c_str(), &error));
    ASSERT_TRUE(taken.back()) << error;
  }
  host->SendCommand("Play", "");
  ASSERT_TRUE(host.recorder->WaitForEvent("status:-2"));
  EXPECT_TRUE(support::WithPrefix(host.recorder->Events(), "text:").empty());
  host->SendCommand("Play", "");  // session 10003: its names are free
  ASSERT_TRUE(host.recorder->WaitForPrefix("text:exe:"));
  host->Stop();
}

}  // namespace
