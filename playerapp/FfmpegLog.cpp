#include "playerapp/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <string>

namespace {

std::atomic<WarningQueue*> target{nullptr};

// Any FFmpeg thread. A message may come in pieces (a line without its end);
// each thread gathers its own until the line is complete.
void Callback(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_WARNING) return;
  thread_local std::string line;
  thread_local int printPrefix = 1;
  char piece[1024];
  va_list copy;
  va_copy(copy, arguments);
  av_log_format_line2(context, level, format, copy, piece, sizeof piece, &printPrefix);
  va_end(copy);
  line += piece;
  if (line.size() > 4 * WarningQueue::kMaxMessageBytes) line.resize(4 * WarningQueue::kMaxMessageBytes);
  if (line.empty() || line.back() != '\n') return;
  if (WarningQueue* queue = target.load()) queue->Push("ffmpeg: " + line);
  line.clear();
}

}  // namespace

namespace FfmpegLog {

void Install(WarningQueue* queue) {
  target.store(queue);
  // Without a queue nothing is logged: standard error is the host's.
  av_log_set_level(queue != nullptr ? AV_LOG_WARNING : AV_LOG_QUIET);
  av_log_set_callback(queue != nullptr ? Callback : av_log_default_callback);
}

}  // namespace FfmpegLog
