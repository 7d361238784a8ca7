/*
 * Gives the portable error constants their Win32 values, so that a code from GetLastError compares
 * with them directly; the invalid-argument one is ERROR_INVALID_PARAMETER.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include <windows.h>

#include "platform/Errors.h"

namespace platform {

const std::uint32_t kErrorPipeListening = ERROR_PIPE_LISTENING;
const std::uint32_t kErrorPipeConnected = ERROR_PIPE_CONNECTED;
const std::uint32_t kErrorBrokenPipe = ERROR_BROKEN_PIPE;
const std::uint32_t kErrorNoData = ERROR_NO_DATA;
const std::uint32_t kErrorTimeout = ERROR_TIMEOUT;
const std::uint32_t kErrorInvalidArgument = ERROR_INVALID_PARAMETER;

}  // namespace platform
