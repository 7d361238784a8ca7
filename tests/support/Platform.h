// Which platform a test runs on, where a case differs between the two.
#pragma once

#include <cstdint>

#include "platform/ModulePath.h"

namespace support {

// The Windows build (under Wine); otherwise Linux.
inline bool IsWindows() { return platform::kPathSeparator == u'\\'; }

// How long tens of megabytes may take through a pipe read a few KiB at a
// time. Under Wine each read is a few round trips to the one wineserver
// that every test running beside shares: 64 MB take some 30 s on a quiet
// machine and twice that and more beside the rest of the suite, where
// Linux takes half a second.
inline std::uint32_t BulkPipeBoundMs() { return IsWindows() ? 300000 : 60000; }

}  // namespace support
