// Detached threads and sleeping.
#pragma once

#include <cstdint>

namespace platform {

using ThreadEntry = void (*)(void* argument);

// Starts a detached thread that runs entry(argument). While it runs it holds
// a reference on the module that contains this code, so the host may unload
// the library once the library's last callback has returned. Returns 0 or the
// system error code of the failed creation.
std::uint32_t StartDetachedThread(ThreadEntry entry, void* argument);

void SleepMs(std::uint32_t milliseconds);

// The calling thread's id, unique among the process's live threads; never 0.
std::uint64_t CurrentThreadId();

// Milliseconds from an arbitrary fixed point; never goes backwards.
std::uint64_t MonotonicMs();

// Microseconds of a system-wide monotonic clock: one process's reading can be
// compared with another's on the same machine (timestamps passed between a
// host and its player process). Never goes backwards.
std::uint64_t MonotonicUs();

}  // namespace platform
