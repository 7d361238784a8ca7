#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Errors.h"
#include "platform/NamedObjects.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/posix/PosixUtil.h"
#include "platform/posix/Port.h"

extern char** environ;

namespace platform {

namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
constexpr std::uint32_t kPollMs = 2;

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Runs on its own detached thread: reaps a child whose owner has gone.
void ReapWhenEnded(void* argument) {
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
  while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
  }
}

struct Deadline {
  pid_t pid;
  std::uint64_t endMs;
};

// Runs on its own detached thread: ends a child that outstays its deadline,
// and reaps it.
void EndAtDeadline(void* argument) {
  std::unique_ptr<Deadline> deadline(static_cast<Deadline*>(argument));
  for (;;) {
    const pid_t r = waitpid(deadline->pid, nullptr, WNOHANG);
    if (r == deadline->pid || (r == -1 && errno != EINTR)) return;
    if (posix::MonotonicNowMs() >= deadline->endMs) break;
    SleepMs(20);
  }
  kill(deadline->pid, SIGKILL);
  while (waitpid(deadline->pid, nullptr, 0) == -1 && errno == EINTR) {
  }
}

// The caller's environment with the runtime directory set (replaced when
// the caller had it) so that the player finds our named objects.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  const std::string dir = NamedObjectDirectory();
  const std::string prefix = std::string(kRuntimeDirVariable) + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!dir.empty() && std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0) continue;
    env.emplace_back(*entry);
  }
  if (!dir.empty()) env.push_back(prefix + dir);
  return env;
}

}  // namespace

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

bool ProcessRunning(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct Process::Impl {
  pid_t pid;
  bool reaped;  // or handed to a thread that reaps it
  int exitCode;

  ~Impl() {
    if (!reaped && waitpid(pid, nullptr, WNOHANG) == 0) {
      // Still running: a thread waits for it, so it leaves no zombie. If the
      // thread cannot start, the zombie stays until the host exits.
      StartDetachedThread(&ReapWhenEnded, reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
    }
  }
};

void Process::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

Process Process::Start(const std::u16string& applicationPath, const std::u16string& commandLine,
                       std::uint32_t* error) {
  Process process;
  std::string path = Utf16ToUtf8(applicationPath);
  // The library names its player "….exe" on every platform.
  const std::string exe = ".exe";
  if (path.size() > exe.size() && path.compare(path.size() - exe.size(), exe.size(), exe) == 0) {
    path.resize(path.size() - exe.size());
  }
  if (path.empty()) {
    posix::SetError(error, kErrorInvalidArgument);
    return process;
  }
  std::vector<std::string> args;
  for (const std::u16string& token : SplitAtSpaces(commandLine)) args.push_back(Utf16ToUtf8(token));
  std::vector<char*> argv;
  argv.push_back(&path[0]);
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);

  // Every descriptor of ours is close-on-exec, so none reaches the child.
  pid_t pid = -1;
  const int rc = port::StartChild(path.c_str(), argv.data(), envp.data(), &pid);
  if (rc != 0) {
    posix::SetError(error, static_cast<std::uint32_t>(rc));
    return process;
  }
  process.impl_.reset(new Impl{pid, false, 0});
  return process;
}

std::uint32_t Process::Id() const noexcept {
  return impl_ != nullptr ? static_cast<std::uint32_t>(impl_->pid) : 0;
}

bool Process::Wait(std::uint32_t timeoutMs, int* exitCode) {
  if (impl_ == nullptr) return false;
  const std::uint64_t start = posix::MonotonicNowMs();
  while (!impl_->reaped) {
    int status = 0;
    const pid_t r = waitpid(impl_->pid, &status, WNOHANG);
    if (r == impl_->pid) {
      impl_->reaped = true;
      impl_->exitCode = ExitCodeOf(status);
      break;
    }
    if (r == -1 && errno == ECHILD) {
      // Reaped behind our back (the host ignores SIGCHLD): ended, code unknown.
      impl_->reaped = true;
      impl_->exitCode = -1;
      break;
    }
    if (timeoutMs != kInfinite && posix::MonotonicNowMs() - start >= timeoutMs) return false;
    SleepMs(kPollMs);
  }
  if (exitCode != nullptr) *exitCode = impl_->exitCode;
  return true;
}

void Process::Kill() noexcept {
  // Once reaped, the pid may belong to someone else.
  if (impl_ == nullptr || impl_->reaped) return;
  kill(impl_->pid, SIGKILL);
}

void Process::EndAfter(std::uint32_t timeoutMs) noexcept {
  if (impl_ == nullptr) return;
  if (!impl_->reaped && waitpid(impl_->pid, nullptr, WNOHANG) == 0) {
    auto* deadline = new (std::nothrow) Deadline{impl_->pid, posix::MonotonicNowMs() + timeoutMs};
    if (deadline == nullptr || StartDetachedThread(&EndAtDeadline, deadline) != 0) {
      delete deadline;
      // No thread to keep the deadline: end it now rather than never.
      kill(impl_->pid, SIGKILL);
      StartDetachedThread(&ReapWhenEnded,
                          reinterpret_cast<void*>(static_cast<std::intptr_t>(impl_->pid)));
    }
  }
  impl_->reaped = true;  // by the waitpid above, or by the thread started for it
  impl_.reset();
}


}  // namespace platform
