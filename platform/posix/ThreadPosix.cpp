#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/posix/PosixUtil.h"

namespace platform {

namespace {

struct Start {
  ThreadEntry entry;
  void* argument;
};

void* Trampoline(void* raw) {
  const Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  start.entry(start.argument);
  return nullptr;
}

}  // namespace

// The library is linked with -z nodelete, so its code stays mapped after a
// host's dlclose and a running thread needs no reference of its own.
std::uint32_t StartDetachedThread(ThreadEntry entry, void* argument) {
  if (entry == nullptr) return EINVAL;
  Start* start = new (std::nothrow) Start{entry, argument};
  if (start == nullptr) return ENOMEM;
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    rc = pthread_create(&thread, &attr, &Trampoline, start);
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) delete start;
  return static_cast<std::uint32_t>(rc);
}

void SleepMs(std::uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::uint64_t MonotonicMs() { return posix::MonotonicNowMs(); }

// pthread_self rather than the kernel's id: it reads the thread pointer
// without a system call, and is unique among the process's live threads.
std::uint64_t CurrentThreadId() { return static_cast<std::uint64_t>(pthread_self()); }

// CLOCK_MONOTONIC counts from boot, the same for every process.
std::uint64_t MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace platform
