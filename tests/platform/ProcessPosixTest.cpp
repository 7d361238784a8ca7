// A host that forks and opens sessions in the new process. The threads that
// start and reap a process's children are the parent's, and do not exist in
// the forked one. POSIX only: there is no fork elsewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "SeamPeerProcess.h"
#include "tests/support/Wait.h"

namespace {

constexpr std::uint32_t kBoundMs = 10000;

using seam::Peer;

// A started seam_peer, or an empty one.
Peer StartPeer(const std::string& args) {
  std::uint32_t error = 0;
  return Peer{seam::StartSeamPeer(args, &error)};
}

TEST(ProcessAfterFork, AForkedProcessStartsAndReapsChildrenOfItsOwn) {
  // The parent's launcher and reaper threads run before the fork.
  Peer before = StartPeer("exit:3");
  ASSERT_EQ(before.Finish(kBoundMs), 3);
  std::uint32_t error = 0;
  platform::Process givenUp = seam::StartSeamPeer("exit:4", &error);
  ASSERT_TRUE(givenUp) << error;
  givenUp.EndAfter(1000);

  const pid_t forked = fork();
  ASSERT_NE(forked, -1);
  if (forked == 0) {
    // No test macros in here: the exit code says what failed.
    int failed = 0;
    for (int code : {5, 6}) {
      Peer child = StartPeer("exit:" + std::to_string(code));
      if (!child.process || child.Finish(kBoundMs) != code) failed |= 1;
    }
    platform::Process sleeper = seam::StartSeamPeer("sleep:60000", &error);
    const std::uint32_t pid = sleeper.Id();
    sleeper.EndAfter(200);
    if (pid == 0 || !support::ReapedWithin(pid, kBoundMs)) failed |= 2;
    _exit(failed);
  }
  int status = 0;
  const bool ended = support::WaitUntil([&] { return waitpid(forked, &status, WNOHANG) == forked; }, 3 * kBoundMs);
  if (!ended) {
    kill(forked, SIGKILL);
    waitpid(forked, &status, 0);
  }
  ASSERT_TRUE(ended) << "the forked process hung";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "its children did not start or end as told";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a child it gave up was not ended and reaped";
}

}  // namespace
