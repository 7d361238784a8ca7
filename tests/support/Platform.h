// Which platform a test runs on, where a case differs between the two.
#pragma once

#include "platform/ModulePath.h"

namespace support {

// The Windows build (under Wine); otherwise Linux.
inline bool IsWindows() { return platform::kPathSeparator == u'\\'; }

}  // namespace support
