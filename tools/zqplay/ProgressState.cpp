#include "ProgressState.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>

#include "playerapp/ClampedNumber.h"

namespace {

// The span over which the delivered frame rate is measured.
constexpr std::uint64_t kRateWindowMs = 1000;
// No frame for this long, and the position comes from the player's reports.
constexpr std::uint64_t kFramesStoppedMs = 500;
constexpr std::size_t kNoticeMaxBytes = 200;

bool Number(const cJSON* object, const char* name, double* out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return false;
  *out = item->valuedouble;
  return true;
}

// Seconds from the player in whole milliseconds, 0 up to a bound that
// leaves room to add the time since.
std::int64_t Milliseconds(double seconds) {
  return ClampToInt<std::int64_t>(std::round(seconds * 1000.0), 0, std::int64_t{1} << 50);
}

// Text from the player for a terminal: no C0 or C1 control characters (the
// latter are two bytes in UTF-8, 0xC2 0x80..0x9F), cut at a character's start.
std::string Printable(const char* text, std::size_t maxBytes) {
  std::string out;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    const bool continuation = (*c & 0xc0) == 0x80;
    if (!continuation && out.size() >= maxBytes) {
      out += "...";
      break;
    }
    if (*c < 0x20 || *c == 0x7f) {
      out += ' ';
    } else if (*c == 0xc2 && c[1] >= 0x80 && c[1] <= 0x9f) {
      out += ' ';
      ++c;
    } else {
      out += static_cast<char>(*c);
    }
  }
  return out;
}

}  // namespace

std::string ClockTime(std::int64_t ms) {
  if (ms < 0) return "--:--:--";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return buffer;
}

std::string StatusLine(const StatusView& view) {
  std::string line = ClockTime(view.positionMs) + " / " + ClockTime(view.durationMs);
  char buffer[64];
  if (view.paused) {
    line += "  paused";
  } else if (view.fps >= 0) {
    std::snprintf(buffer, sizeof buffer, "  %.1f fps", view.fps);
    line += buffer;
  } else if (view.nominalFps > 0) {
    std::snprintf(buffer, sizeof buffer, "  (%.1f fps)", view.nominalFps);
    line += buffer;
  }
  if (view.dropped >= 0) {
    std::snprintf(buffer, sizeof buffer, "  dropped %lld", static_cast<long long>(view.dropped));
    line += buffer;
  }
  if (view.lost > 0) {
    std::snprintf(buffer, sizeof buffer, "  lost %lld", static_cast<long long>(view.lost));
    line += buffer;
  }
  if (view.muted) {
    line += "  muted";
  } else if (view.volume >= 0) {
    std::snprintf(buffer, sizeof buffer, "  vol %.0f", view.volume);
    line += buffer;
  }
  return line;
}

std::string NoticeOf(const std::string& text) {
  cJSON* document = cJSON_Parse(text.c_str());
  const cJSON* event = cJSON_GetObjectItemCaseSensitive(document, "event");
  const cJSON* message = cJSON_GetObjectItemCaseSensitive(document, "message");
  std::string notice;
  if (cJSON_IsString(event) && event->valuestring != nullptr && cJSON_IsString(message) &&
      message->valuestring != nullptr) {
    const std::string name = event->valuestring;
    if (name == "warning" || name == "error") notice = name + ": " + Printable(message->valuestring, kNoticeMaxBytes);
  }
  cJSON_Delete(document);
  return notice;
}

std::string ProgressState::OnTextEvent(const std::string& text, std::uint64_t nowMs) {
  cJSON* document = cJSON_Parse(text.c_str());
  const cJSON* event = cJSON_GetObjectItemCaseSensitive(document, "event");
  if (!cJSON_IsObject(document) || !cJSON_IsString(event) || event->valuestring == nullptr) {
    cJSON_Delete(document);
    return std::string();
  }
  const std::string name = event->valuestring;
  // The pause first: its own position, if it carries one, wins. "opened"
  // leaves it alone: a Pause sent before the source opened still holds,
  // and a refresh opens again without resuming.
  if (name == "paused") SetPaused(true, nowMs);
  if (name == "resumed") SetPaused(false, nowMs);
  double value = 0;
  if (Number(document, "position", &value)) {
    positionMs_ = Milliseconds(value);
    reportedAtMs_ = nowMs;
  }
  if (Number(document, "duration", &value) && value > 0) durationMs_ = Milliseconds(value);
  if (Number(document, "frameRate", &value) && value > 0) nominalFps_ = value;
  if (Number(document, "dropped", &value) && value >= 0) dropped_ = ClampToInt<std::int64_t>(value, 0);
  // The player's volume, 0..1: in "progress" and in "volume" (after SetVolume).
  const bool volumeReport = name == "progress" ? Number(document, "volume", &value)
                                               : name == "volume" && Number(document, "value", &value);
  if (volumeReport && value >= 0) {
    volume_ = value > 1 ? 100 : value * 100;
    // Muted is what zqplay asked; a player that sounds again has been unmuted.
    if (value > 0) muted_ = false;
  }
  const cJSON* codec = cJSON_GetObjectItemCaseSensitive(document, "codec");
  if (name == "opened" && cJSON_IsString(codec) && codec->valuestring != nullptr) {
    // Shown in a terminal line: printable ASCII only, kept short.
    codec_.clear();
    for (const char* c = codec->valuestring; *c != '\0' && codec_.size() < 16; ++c)
      if (*c > ' ' && *c < 0x7f) codec_ += *c;
  }
  cJSON_Delete(document);
  return name;
}

void ProgressState::OnFrames(std::int64_t frames, std::int32_t width, std::int32_t height,
                             std::uint64_t nowMs) {
  if (frames > frames_) frameAtMs_ = nowMs;
  frames_ = frames;
  width_ = width;
  height_ = height;
  samples_.push_back({nowMs, frames});
  // The oldest sample kept is the last one at least a window old.
  while (samples_.size() >= 2 && samples_[1].ms + kRateWindowMs <= nowMs) samples_.pop_front();
}

void ProgressState::SetPaused(bool paused, std::uint64_t nowMs) {
  if (paused == paused_) return;
  // Held where it is now, or running on from here: the paused time is not
  // counted, in the position nor in the frame rate.
  if (positionMs_ >= 0) positionMs_ = PositionMsAt(nowMs);
  reportedAtMs_ = nowMs;
  paused_ = paused;
  samples_.clear();
}

void ProgressState::SetVolume(double level, bool muted) {
  volume_ = level < 0 ? 0 : level > 100 ? 100 : level;
  muted_ = muted;
}

std::int64_t ProgressState::PositionMsAt(std::uint64_t nowMs) const {
  if (positionMs_ < 0) return -1;
  std::int64_t position = positionMs_;
  if (!paused_ && nowMs > reportedAtMs_) position += static_cast<std::int64_t>(nowMs - reportedAtMs_);
  if (durationMs_ > 0 && position > durationMs_) position = durationMs_;
  return position;
}

double ProgressState::PositionAt(std::uint64_t nowMs) const {
  const std::int64_t ms = PositionMsAt(nowMs);
  return ms < 0 ? -1 : static_cast<double>(ms) / 1000.0;
}

double ProgressState::MeasuredFps(std::uint64_t nowMs) const {
  if (samples_.size() < 2 || samples_.front().ms + kRateWindowMs > nowMs) return -1;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  if (last.ms <= first.ms) return -1;
  return static_cast<double>(last.frames - first.frames) * 1000.0 / static_cast<double>(last.ms - first.ms);
}

void ProgressState::OnDelivered(std::int64_t presentationUs, std::int64_t lost) {
  // A time before the clip's start (none, or a stray one) shows nothing.
  if (presentationUs >= 0) framePtsMs_ = (presentationUs + 500) / 1000;
  lost_ = lost;
}

StatusView ProgressState::View(std::uint64_t nowMs) const {
  StatusView view;
  const bool framesStopped = nowMs >= frameAtMs_ + kFramesStoppedMs && reportedAtMs_ > frameAtMs_;
  const bool frameTime = framePtsMs_ >= 0 && !(framesStopped && positionMs_ > framePtsMs_);
  view.positionMs = frameTime ? framePtsMs_ : PositionMsAt(nowMs);
  view.durationMs = durationMs_;
  view.fps = MeasuredFps(nowMs);
  view.nominalFps = nominalFps_;
  view.paused = paused_;
  view.dropped = dropped_;
  view.lost = lost_;
  view.volume = volume_;
  view.muted = muted_;
  return view;
}

std::string ProgressState::Line(std::uint64_t nowMs) const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "frames %lld", static_cast<long long>(frames_));
  std::string line = buffer;
  if (!codec_.empty()) line += "  " + codec_;
  if (width_ > 0 && height_ > 0) {
    std::snprintf(buffer, sizeof buffer, "%s%dx%d", codec_.empty() ? "  " : " ", width_, height_);
    line += buffer;
  }
  return line + "  " + StatusLine(View(nowMs));
}
