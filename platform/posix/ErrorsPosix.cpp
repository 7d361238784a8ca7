#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Errors.h"

#include <cerrno>

namespace platform {

// errno values, chosen to read naturally where a socket or a wait reports
// the same condition.
const std::uint32_t kErrorPipeListening = EAGAIN;
const std::uint32_t kErrorPipeConnected = EISCONN;
const std::uint32_t kErrorBrokenPipe = EPIPE;
const std::uint32_t kErrorNoData = ENOTCONN;
const std::uint32_t kErrorTimeout = ETIMEDOUT;
const std::uint32_t kErrorInvalidArgument = EINVAL;

}  // namespace platform
