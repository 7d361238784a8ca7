#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Process.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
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

extern char** environ;

// The C library's clone under its other exported name. A thread sanitizer
// intercepts `clone` and treats the child as a forked process: it would
// rewrite its own state in the memory that a CLONE_VM child shares with us.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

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

// ---------------------------------------------------------------- launcher
//
// Every child is started by one process-wide launcher thread that never
// ends: the kernel sends a child its parent-death signal when the *thread*
// that started it ends, so a child started by a session's own thread would
// die with that thread rather than with the host.

// The kernel's view of signal masks and actions, for the raw system calls
// of the child (see ChildMain).
using KernelSigset = unsigned long;
constexpr int kKernelSignals = 64;
struct KernelSigaction {
  void* handler;  // null: SIG_DFL
  unsigned long flags;
  void* restorer;
  KernelSigset mask;
};

// Shared between the launcher thread and the child it starts: the child runs
// in the launcher's memory until its execve, and writes only `error`.
struct ChildStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  long parentPid;
  volatile int error;
};

// Runs in the child, on its own stack, in the launcher thread's memory and
// with every signal blocked, until execve replaces it. Only raw system calls:
// the C library's wrappers may be intercepted by a sanitizer whose state lives
// in the memory shared with the parent (a thread sanitizer's sigaction
// records handlers there), and no sanitizer instrumentation either. errno is
// written only on a failed call, and it is the launcher thread's own.
__attribute__((noinline, no_sanitize("address", "thread"))) int ChildMain(void* raw) {
  ChildStart* start = static_cast<ChildStart*>(raw);
  // Default dispositions, whatever the host handles or ignores; a handler of
  // the host must not run in here once the mask is lifted.
  KernelSigaction defaults = {};
  for (int sig = 1; sig <= kKernelSignals; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    syscall(SYS_rt_sigaction, sig, &defaults, nullptr, sizeof(KernelSigset));
  }
  if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
    start->error = errno;
    syscall(SYS_exit_group, 127);
  }
  // The host may have died before the signal was armed: then nobody would
  // ever send it.
  if (syscall(SYS_getppid) != start->parentPid) {
    start->error = ESRCH;
    syscall(SYS_exit_group, 127);
  }
  const KernelSigset none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof(KernelSigset));
  syscall(SYS_execve, start->path, start->argv, start->envp);
  start->error = errno != 0 ? errno : ENOEXEC;
  syscall(SYS_exit_group, 127);
  return 127;
}

constexpr std::size_t kChildStackBytes = 64 * 1024;

struct LaunchRequest {
  const char* path;
  char* const* argv;
  char* const* envp;
  bool done;  // set by the launcher under Launcher::mutex
  pid_t pid;
  int error;
};

struct Launcher {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable answered;
  std::deque<LaunchRequest*> queue;
  bool running = false;
  void* stack = nullptr;  // the child's stack; one child at a time uses it
};

// Runs on the launcher thread: one child, started with CLONE_VM|CLONE_VFORK
// so that nothing is copied and this thread resumes once the child has
// called execve or exited.
void StartChild(LaunchRequest& request, void* stack) {
  ChildStart start{request.path, request.argv, request.envp, static_cast<long>(getpid()), 0};
  // This thread blocks every signal it can already; the C library's own
  // (thread cancellation, set*id) are left open by pthread_sigmask and are
  // closed by hand around the clone, so no handler runs in the child.
  const KernelSigset all = ~KernelSigset{0};
  KernelSigset saved = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &saved, sizeof(KernelSigset));
  const pid_t pid = __clone(&ChildMain, static_cast<char*>(stack) + kChildStackBytes,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int cloneError = errno;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &saved, nullptr, sizeof(KernelSigset));
  if (pid == -1) {
    request.error = cloneError != 0 ? cloneError : EAGAIN;
    return;
  }
  if (start.error != 0) {
    // It never ran the program; it has exited or is about to.
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
    request.error = start.error;
    return;
  }
  request.pid = pid;
}

// The launcher thread's body. Started with every signal blocked, and never
// ends.
void RunLauncher(void* argument) {
  Launcher* launcher = static_cast<Launcher*>(argument);
  std::unique_lock<std::mutex> lock(launcher->mutex);
  for (;;) {
    launcher->work.wait(lock, [launcher] { return !launcher->queue.empty(); });
    LaunchRequest* request = launcher->queue.front();
    launcher->queue.pop_front();
    lock.unlock();
    StartChild(*request, launcher->stack);
    lock.lock();
    request->done = true;
    launcher->answered.notify_all();
  }
}

// Never destroyed: the launcher thread uses it until the process ends.
Launcher& TheLauncher() {
  static Launcher* launcher = new Launcher();
  return *launcher;
}

// Runs on the calling thread and waits for the launcher's answer. Starts
// the launcher on first use (again after a failed start). Returns 0 with
// request.pid set, or an errno value.
int Launch(LaunchRequest& request) {
  Launcher& launcher = TheLauncher();
  std::unique_lock<std::mutex> lock(launcher.mutex);
  if (!launcher.running) {
    if (launcher.stack == nullptr) {
      void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (stack == MAP_FAILED) return errno != 0 ? errno : ENOMEM;
      launcher.stack = stack;
    }
    // The new thread inherits the mask: it never takes a signal, not even
    // before its first instruction.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const std::uint32_t rc = StartDetachedThread(&RunLauncher, &launcher);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (rc != 0) return static_cast<int>(rc);
    launcher.running = true;
  }
  launcher.queue.push_back(&request);
  launcher.work.notify_one();
  launcher.answered.wait(lock, [&request] { return request.done; });
  return request.error;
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

struct Process::Impl {
  pid_t pid;
  bool reaped;
  int exitCode;
};

Process::Process() noexcept = default;
Process::~Process() { Close(); }
Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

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
  // The path is used as given, never looked up in PATH.
  LaunchRequest request{path.c_str(), argv.data(), envp.data(), false, -1, 0};
  const int rc = Launch(request);
  if (rc != 0) {
    posix::SetError(error, static_cast<std::uint32_t>(rc));
    return process;
  }
  const pid_t pid = request.pid;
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
  impl_.reset();
}

void Process::Close() noexcept {
  if (impl_ == nullptr) return;
  if (!impl_->reaped && waitpid(impl_->pid, nullptr, WNOHANG) == 0) {
    // Still running: a thread waits for it, so it leaves no zombie. If the
    // thread cannot start, the zombie stays until the host exits.
    StartDetachedThread(&ReapWhenEnded,
                        reinterpret_cast<void*>(static_cast<std::intptr_t>(impl_->pid)));
  }
  impl_.reset();
}

}  // namespace platform
