// Players and sessions draw their ids from one sequence that starts at 10001;
// the session's id is the last field of its IPC name. A process of its own,
// so the sequence starts afresh.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/Harness.h"

namespace {

unsigned long SessionIdOf(support::Recorder* recorder) {
  const auto lines = support::WithPrefix(recorder->Events(), "text:cmdline:");
  if (lines.empty()) return 0;
  std::smatch m;
  const std::regex name(R"(/ipc OSTRAZQPLAYERIPC[0-9A-F]{8}[0-9A-F]{8}([0-9A-F]{4,}) )");
  if (!std::regex_search(lines[0], m, name)) return 0;
  return std::stoul(m[1].str(), nullptr, 16);
}

TEST(PlayerIds, PlayersAndSessionsShareOneSequenceFrom10001) {
  support::Host first;   // 10001
  first->SendCommand("Play", "");  // session 10002
  ASSERT_TRUE(first.recorder->WaitForPrefix("text:cmdline:"));
  support::Host second;  // 10003
  second->SendCommand("Play", "");  // session 10004
  ASSERT_TRUE(second.recorder->WaitForPrefix("text:cmdline:"));
  EXPECT_EQ(SessionIdOf(first.recorder), 10002u);
  EXPECT_EQ(SessionIdOf(second.recorder), 10004u);
  first->Stop();
  second->Stop();
}

}  // namespace
