#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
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

constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};
constexpr std::uint32_t kReapPollMs = 20;

// Children whose owner gave them up, with the time each is ended at. One
// thread serves them all, started with the first child and kept for the
// process's life (the library is never unmapped). Giving a child up so
// starts no thread: a release would wait for that, and creating a thread
// waits for the address space, which 64 sessions that end at once keep busy.
class Reaper {
 public:
  // Null when it cannot be had. A forked child has one of its own: the
  // parent's children are not its to reap.
  static Reaper* Get() { return posix::OfThisProcess<Reaper>(); }

  // Starts the thread unless it serves this process already.
  bool Ready() {
    std::lock_guard<std::mutex> guard(lock_);
    return ReadyLocked();
  }

  // False when no thread serves the child.
  bool Take(pid_t pid, std::uint64_t endMs) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!ReadyLocked()) return false;
    try {
      children_.push_back(Child{pid, endMs, false});
    } catch (const std::bad_alloc&) {
      return false;
    }
    added_.notify_one();
    return true;
  }

 private:
  struct Child {
    pid_t pid;
    std::uint64_t endMs;
    bool killed;
  };

  bool ReadyLocked() {
    if (running_) return true;
    running_ = StartDetachedThread(&Run, this) == 0;
    return running_;
  }

  static void Run(void* self) { static_cast<Reaper*>(self)->Serve(); }

  void Serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      if (children_.empty()) {
        added_.wait(guard);
        continue;
      }
      const std::uint64_t now = posix::MonotonicNowMs();
      std::uint64_t wakeMs = kReapPollMs;
      for (std::size_t i = 0; i < children_.size();) {
        Child& child = children_[i];
        const pid_t r = waitpid(child.pid, nullptr, WNOHANG);
        if (r == child.pid || (r == -1 && errno == ECHILD)) {
          children_[i] = children_.back();
          children_.pop_back();
          continue;
        }
        if (!child.killed && now >= child.endMs) {
          kill(child.pid, SIGKILL);
          child.killed = true;
        } else if (!child.killed && child.endMs - now < wakeMs) {
          wakeMs = child.endMs - now;
        }
        ++i;
      }
      added_.wait_for(guard, std::chrono::milliseconds(wakeMs));
    }
  }

  std::mutex lock_;
  std::condition_variable added_;
  std::vector<Child> children_;
  bool running_ = false;
};

// False when no thread serves the child.
bool GiveToReaper(pid_t pid, std::uint64_t endMs) {
  Reaper* reaper = Reaper::Get();
  return reaper != nullptr && reaper->Take(pid, endMs);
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
      // Still running: the reaper waits for it, so it leaves no zombie.
      // Without the reaper the zombie stays until the host exits.
      GiveToReaper(pid, kNoDeadline);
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
  // Ready before the child is given up, which then never waits for it.
  if (Reaper* reaper = Reaper::Get()) reaper->Ready();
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
  if (!impl_->reaped && waitpid(impl_->pid, nullptr, WNOHANG) == 0 &&
      !GiveToReaper(impl_->pid, posix::MonotonicNowMs() + timeoutMs)) {
    // Nobody to keep the deadline: end it now rather than never. Unreaped,
    // it stays a zombie until the host exits.
    kill(impl_->pid, SIGKILL);
  }
  impl_->reaped = true;  // by the waitpid above, or by the reaper
  impl_.reset();
}


}  // namespace platform
