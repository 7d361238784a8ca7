/*
 * Lets processes sleep on, and wake each other through, a 32-bit word in shared memory. The kernel
 * sleeps only while the word still equals the value the waiter saw, so a change made just before
 * the wait isn't slept through.
 */
#ifndef __linux__
#error "Linux port compiled for another system"
#endif

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/posix/Port.h"

namespace platform {
namespace port {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "futex word must be 32 bits");

// Not FUTEX_PRIVATE_FLAG: the word is in memory that other processes map.
void WaitOnSharedWord(std::atomic<std::uint32_t>* word, std::uint32_t seen,
                      std::uint64_t timeoutMs) {
  timespec relative{static_cast<time_t>(timeoutMs / 1000),
                    static_cast<long>(timeoutMs % 1000) * 1000000L};
  // The result is dropped: a wake, a changed word, a signal and a time-out look alike, so callers
  // must reread the word.
  syscall(SYS_futex, word, FUTEX_WAIT, seen, &relative, nullptr, 0);
}

void WakeSharedWord(std::atomic<std::uint32_t>* word) {
  syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace port
}  // namespace platform
