#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/ThreadExit.h"

namespace platform {

// A process's exit does not disturb a detached thread that is ending, so
// there is nothing to wait for: the owner stays null.
struct ThreadExit::Impl {};

void ThreadExit::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }
ThreadExit ThreadExit::OfCurrentThread() noexcept { return ThreadExit(); }
bool ThreadExit::Wait(std::uint32_t) const noexcept { return true; }

}  // namespace platform
