#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/posix/FaultGuard.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace posix {

namespace {

// The table that the handler reads. Everything in it is a lock-free atomic
// in static storage, so the handler neither allocates nor touches TLS.
enum SlotState : std::uint32_t { kFree = 0, kClaimed = 1, kActive = 2 };

struct Region {
  std::atomic<std::uint32_t> state;
  std::atomic<std::uintptr_t> begin;  // page-aligned
  std::atomic<std::uintptr_t> end;    // page-aligned, exclusive
  std::atomic<std::uint32_t> faulted;
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "read in a signal handler");

constexpr int kRegions = 128;
Region gRegions[kRegions];

// Written once before the handler is installed, read-only afterwards.
std::uintptr_t gPageMask = 0;
struct sigaction gPrevious;

// A SIGBUS that is not ours, handed on as if we had never been installed.
void Chain(int sig, siginfo_t* info, void* context) {
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0) {
    if (gPrevious.sa_sigaction != nullptr) gPrevious.sa_sigaction(sig, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(sig);
    return;
  }
  // Default (and SIG_IGN, which the kernel does not honour for a fault
  // either): the process dies of the signal. A fault comes back as soon as
  // we return; a signal that was sent is sent again.
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

// Async-signal-safe: atomics of the static table and raw system calls only.
void OnBus(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // si_code > 0: raised by the kernel for an access; kill() and friends
  // give <= 0 and an si_addr that means nothing.
  if (info != nullptr && info->si_code > 0) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    std::uintptr_t end = 0;
    for (Region& region : gRegions) {
      if (region.state.load(std::memory_order_acquire) != kActive) continue;
      const std::uintptr_t b = region.begin.load(std::memory_order_relaxed);
      const std::uintptr_t e = region.end.load(std::memory_order_relaxed);
      if (address >= b && address < e && e > end) end = e;
    }
    if (end != 0) {
      const std::uintptr_t page = address & gPageMask;
      // The raw call: no sanitizer or libc wrapper between us and the kernel.
      const long mapped = syscall(SYS_mmap, page, end - page, PROT_READ | PROT_WRITE,
                                  MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped != -1) {
        // Every region that sees the zero pages learns that its data broke,
        // also one that another thread is reading.
        for (Region& region : gRegions) {
          if (region.state.load(std::memory_order_acquire) != kActive) continue;
          if (region.begin.load(std::memory_order_relaxed) < end &&
              region.end.load(std::memory_order_relaxed) > page) {
            region.faulted.store(1, std::memory_order_release);
          }
        }
        errno = savedErrno;
        return;
      }
    }
  }
  errno = savedErrno;
  Chain(sig, info, context);
}

// Once per process, from the first guard's thread.
void InstallHandler() {
  static const bool installed = [] {
    gPageMask = ~(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
    sigaction(SIGBUS, nullptr, &gPrevious);
    struct sigaction action{};
    action.sa_sigaction = OnBus;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault in a handler we chain to is not held back.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

FaultGuard::FaultGuard(const void* begin, std::size_t size) noexcept {
  InstallHandler();
  if (begin == nullptr || size == 0) return;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t b = first & gPageMask;
  const std::uintptr_t e = (first + size - 1) & gPageMask;
  const std::uintptr_t pageSize = ~gPageMask + 1;
  for (;;) {
    for (int i = 0; i < kRegions; ++i) {
      Region& region = gRegions[i];
      std::uint32_t expected = kFree;
      if (!region.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
        continue;
      }
      region.begin.store(b, std::memory_order_relaxed);
      region.end.store(e + pageSize, std::memory_order_relaxed);
      region.faulted.store(0, std::memory_order_relaxed);
      region.state.store(kActive, std::memory_order_release);
      // The guarded access must not be moved before the region is visible
      // to a handler on this thread (a compiler barrier; the handler runs
      // on the faulting thread).
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot_ = i;
      return;
    }
    // All slots busy: guards are held for one copy each, so one frees soon.
    sched_yield();
  }
}

FaultGuard::~FaultGuard() {
  if (slot_ < 0) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRegions[slot_].state.store(kFree, std::memory_order_release);
}

bool FaultGuard::Faulted() const noexcept {
  if (slot_ < 0) return false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return gRegions[slot_].faulted.load(std::memory_order_acquire) != 0;
}

}  // namespace posix
}  // namespace platform
