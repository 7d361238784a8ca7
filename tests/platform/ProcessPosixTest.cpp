// A host that forks and opens sessions in the new process. The threads that
// start and reap a process's children are the parent's, and do not exist in
// the forked one. POSIX only: there is no fork elsewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/ModulePath.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/support/Wait.h"
#include "util/Strings.h"

namespace {

constexpr std::uint32_t kBoundMs = 10000;

platform::Process StartPeer(const std::string& args) {
  const std::u16string path = util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()), u"seam_peer.exe");
  std::uint32_t error = 0;
  return platform::Process::Start(path, platform::Utf8ToUtf16(args), &error);
}

// The exit code, or -1 when it did not end in time (it is then killed).
int Finish(platform::Process& process) {
  int code = -1;
  if (!process.Wait(kBoundMs, &code)) {
    process.Kill();
    process.Wait(kBoundMs, nullptr);
    return -1;
  }
  return code;
}

TEST(ProcessAfterFork, AForkedProcessStartsAndReapsChildrenOfItsOwn) {
  // The parent's launcher and reaper threads run before the fork.
  platform::Process before = StartPeer("exit:3");
  ASSERT_EQ(Finish(before), 3);
  platform::Process givenUp = StartPeer("exit:4");
  ASSERT_TRUE(givenUp);
  givenUp.EndAfter(1000);

  const pid_t forked = fork();
  ASSERT_NE(forked, -1);
  if (forked == 0) {
    // No test macros in here: the exit code says what failed.
    int failed = 0;
    for (int code : {5, 6}) {
      platform::Process child = StartPeer("exit:" + std::to_string(code));
      if (!child || Finish(child) != code) failed |= 1;
    }
    platform::Process sleeper = StartPeer("sleep:60000");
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
