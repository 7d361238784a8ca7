// FFmpeg's own warnings and errors, which would otherwise land on the
// host's standard error, go into a WarningQueue and from there to the host
// as "warning" events. Builds with FFmpeg only.
#pragma once

#include "playerapp/WarningQueue.h"

namespace FfmpegLog {

// Routes FFmpeg's log at warning level and above into `queue` (nullptr:
// nowhere). Process-wide; the queue must outlive every FFmpeg call made
// after this or be replaced first. Any thread.
void Install(WarningQueue* queue);

}  // namespace FfmpegLog
