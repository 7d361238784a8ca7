// FFmpeg's own warnings and errors, which would otherwise land on the
// host's standard error, go into a WarningQueue and from there to the host
// as "warning" events. Builds with FFmpeg only.
#pragma once

#include <string>

#include "playerapp/WarningQueue.h"

namespace FfmpegLog {

// Routes FFmpeg's log at warning level and above into `queue` (nullptr:
// nowhere). Process-wide; the queue must outlive every FFmpeg call made
// after this or be replaced first. Any thread.
void Install(WarningQueue* queue);

// FFmpeg's text for an error code, also for the socket errors that
// Windows' C library has none for (where FFmpeg says "Error number -138
// occurred"). FFmpeg's own lines that give such a number get the text.
std::string ErrorText(int code);

}  // namespace FfmpegLog
