#include "playerapp/FfmpegLog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

namespace {

std::atomic<WarningQueue*> target{nullptr};

// "Error number -138 occurred" where it has a text.
void NameErrorNumbers(std::string& line) {
  static const std::string kNumber = "Error number ";
  for (std::size_t at = line.find(kNumber); at != std::string::npos; at = line.find(kNumber, at + 1)) {
    const char* digits = line.c_str() + at + kNumber.size();
    char* end = nullptr;
    const long code = std::strtol(digits, &end, 10);
    static const std::string kOccurred = " occurred";
    if (end == digits || line.compare(static_cast<std::size_t>(end - line.c_str()), kOccurred.size(), kOccurred) != 0)
      continue;
    const std::size_t length = static_cast<std::size_t>(end - line.c_str()) + kOccurred.size() - at;
    const std::string text = FfmpegLog::ErrorText(static_cast<int>(code));
    if (text.rfind(kNumber, 0) != 0) line.replace(at, length, text);
  }
}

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
  NameErrorNumbers(line);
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

std::string ErrorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {0};
  if (av_strerror(code, buffer, sizeof buffer) >= 0) return buffer;
  // Windows' C library has no text for the socket errors, and FFmpeg then
  // gives only their number ("Error number -138 occurred").
  static const struct {
    int code;
    const char* text;
  } kSocketErrors[] = {{AVERROR(ECONNREFUSED), "Connection refused"},
                       {AVERROR(ETIMEDOUT), "Connection timed out"},
                       {AVERROR(ECONNRESET), "Connection reset by peer"},
                       {AVERROR(ECONNABORTED), "Connection aborted"},
                       {AVERROR(EHOSTUNREACH), "No route to host"},
                       {AVERROR(ENETUNREACH), "Network is unreachable"},
                       {AVERROR(EADDRNOTAVAIL), "Address not available"}};
  for (const auto& error : kSocketErrors)
    if (error.code == code) return error.text;
  return buffer;
}

}  // namespace FfmpegLog
