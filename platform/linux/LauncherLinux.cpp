#ifndef __linux__
#error "Linux port compiled for another system"
#endif

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Thread.h"
#include "platform/posix/PosixUtil.h"
#include "platform/posix/Port.h"

// The C library's clone under its other exported name. A thread sanitizer
// intercepts `clone` and treats the child as a forked process: it would
// rewrite its own state in the memory that a CLONE_VM child shares with us.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace platform {
namespace port {

namespace {

// Children are started by process-wide launcher threads that never end:
// the kernel sends a child its parent-death signal when the *thread* that
// started it ends, so a child started by a session's own thread would die
// with that thread rather than with the host. There are a few of them, so
// that hosts that open many sessions at once do not start their players one
// after the other.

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
  bool done;  // set by a launcher under Launchers::mutex
  pid_t pid;
  int error;
};

// Launcher threads, started as requests wait with none free, at most
// kMaxLaunchers; each has a stack of its own for the children it starts.
constexpr unsigned kMaxLaunchers = 4;

struct Launchers {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable answered;
  std::deque<LaunchRequest*> queue;
  unsigned threads = 0;
  unsigned idle = 0;  // threads waiting for work
};

Launchers* TheLaunchers() { return posix::OfThisProcess<Launchers>(); }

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

// A launcher thread's body, given its child stack. Started with every
// signal blocked, and never ends.
void RunLauncher(void* stack) {
  Launchers& launchers = *TheLaunchers();
  std::unique_lock<std::mutex> lock(launchers.mutex);
  for (;;) {
    ++launchers.idle;
    launchers.work.wait(lock, [&launchers] { return !launchers.queue.empty(); });
    --launchers.idle;
    LaunchRequest* request = launchers.queue.front();
    launchers.queue.pop_front();
    lock.unlock();
    StartChild(*request, stack);
    lock.lock();
    request->done = true;
    launchers.answered.notify_all();
  }
}

// Starts one more launcher thread; under Launchers::mutex. Returns 0 or an
// errno value.
int AddLauncher(Launchers& launchers) {
  void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                     -1, 0);
  if (stack == MAP_FAILED) return errno != 0 ? errno : ENOMEM;
  // The new thread inherits the mask: it never takes a signal, not even
  // before its first instruction.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const std::uint32_t rc = StartDetachedThread(&RunLauncher, stack);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (rc != 0) {
    munmap(stack, kChildStackBytes);
    return static_cast<int>(rc);
  }
  ++launchers.threads;
  return 0;
}

// Runs on the calling thread and waits for a launcher's answer. Starts a
// launcher when the request would wait for a busy one (again after a failed
// start, when there is none). Returns 0 with request.pid set, or an errno
// value.
int Launch(LaunchRequest& request) {
  Launchers* found = TheLaunchers();
  if (found == nullptr) return ENOMEM;
  Launchers& launchers = *found;
  std::unique_lock<std::mutex> lock(launchers.mutex);
  if (launchers.queue.size() >= launchers.idle && launchers.threads < kMaxLaunchers) {
    const int rc = AddLauncher(launchers);
    if (rc != 0 && launchers.threads == 0) return rc;
  }
  launchers.queue.push_back(&request);
  launchers.work.notify_one();
  launchers.answered.wait(lock, [&request] { return request.done; });
  return request.error;
}

}  // namespace

int StartChild(const char* path, char* const* argv, char* const* envp, pid_t* pid) {
  LaunchRequest request{path, argv, envp, false, -1, 0};
  const int rc = Launch(request);
  if (rc == 0) *pid = request.pid;
  return rc;
}

}  // namespace port
}  // namespace platform
