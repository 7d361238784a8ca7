// Accesses to memory that a peer process shares with us, made safe against
// the peer shrinking the object under our mapping. Internal to the POSIX
// backend.
#pragma once

#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include <cstddef>

namespace platform {
namespace posix {

// While a FaultGuard lives, a SIGBUS raised by an access to its region (the
// peer truncated the file behind it) does not end the process: the pages
// from the faulting one to the end of the region are replaced by private
// zero pages, the guard records the fault, and the access resumes and
// completes, reading zeros. Those pages stay zero for every later access
// through the same view. Faulted() tells the caller the data are broken.
//
// The region must lie in one shared mapping that stays mapped while the
// guard lives (whole pages of it are replaced). Any thread; guards of
// several threads, and nested guards of one thread, may be active at once.
// The SIGBUS handler is installed on the first guard; SIGBUS that is not
// ours goes to the handler the process had before (the default one ends
// the process as it would have). A handler that the process installs after
// our first guard replaces ours and so ends the protection.
//
// Cost: claiming and freeing a slot of a fixed table (a few atomic
// operations); the guarded access runs at full speed.
class FaultGuard {
 public:
  FaultGuard(const void* begin, std::size_t size) noexcept;
  ~FaultGuard();
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;

  // True once an access to the region has faulted since construction.
  bool Faulted() const noexcept;

 private:
  int slot_ = -1;  // in the table of active regions; -1 for an empty region
};

}  // namespace posix
}  // namespace platform
