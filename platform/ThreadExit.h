// Waiting for another thread of the process to have ended, for a host that
// must not leave main() while a library thread is still on its way out.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Move-only owner of a way to wait for one thread's end; null when absent.
//
// Windows: a handle of the thread. A process that returns from main() while
// another thread is still ending can be torn down under it (seen under
// Wine as an exit by SIGSEGV), so a host waits for the thread that called
// its callback's Release. POSIX: nothing needs waiting for; the owner is
// null and Wait returns true at once.
class ThreadExit {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  // Of the calling thread; any thread, any lock.
  static ThreadExit OfCurrentThread() noexcept;

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // True once the thread has ended, waiting up to timeoutMs; true at once
  // for a null owner (nothing to wait for).
  bool Wait(std::uint32_t timeoutMs) const noexcept;
  void Close() noexcept { impl_.reset(); }

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace platform
