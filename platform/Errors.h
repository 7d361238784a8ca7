// Error codes the portable logic tests for. The values are the system's own:
// GetLastError() codes on Windows, errno values on Linux.
#pragma once

#include <cstdint>

namespace platform {

extern const std::uint32_t kErrorPipeListening;  // no client has connected yet
extern const std::uint32_t kErrorPipeConnected;  // a client connected before the accept call
extern const std::uint32_t kErrorBrokenPipe;     // the peer has gone and nothing is left to read
extern const std::uint32_t kErrorNoData;         // a client connected and left before the accept
extern const std::uint32_t kErrorTimeout;        // an operation gave up waiting
extern const std::uint32_t kErrorInvalidArgument;

}  // namespace platform
