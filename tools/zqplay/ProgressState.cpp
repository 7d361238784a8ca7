#include "ProgressState.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>

#include "playerapp/ClampedNumber.h"

namespace {

bool Number(const cJSON* object, const char* name, double* out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return false;
  *out = item->valuedouble;
  return true;
}

}  // namespace

std::string ProgressState::OnTextEvent(const std::string& text, std::uint64_t nowMs) {
  cJSON* document = cJSON_Parse(text.c_str());
  const cJSON* event = cJSON_GetObjectItemCaseSensitive(document, "event");
  if (!cJSON_IsObject(document) || !cJSON_IsString(event) || event->valuestring == nullptr) {
    cJSON_Delete(document);
    return std::string();
  }
  const std::string name = event->valuestring;
  double value = 0;
  if (Number(document, "position", &value)) {
    position_ = value;
    positionMs_ = nowMs;
  }
  if (Number(document, "duration", &value) && value > 0) duration_ = value;
  if (Number(document, "frameRate", &value) && value > 0) reportedFps_ = value;
  if (Number(document, "dropped", &value) && value >= 0) dropped_ = ClampToInt<std::int64_t>(value, 0);
  const cJSON* codec = cJSON_GetObjectItemCaseSensitive(document, "codec");
  if (name == "opened" && cJSON_IsString(codec) && codec->valuestring != nullptr) {
    // Shown in a terminal line: printable ASCII only, kept short.
    codec_.clear();
    for (const char* c = codec->valuestring; *c != '\0' && codec_.size() < 16; ++c)
      if (*c > ' ' && *c < 0x7f) codec_ += *c;
  }
  if (name == "paused") paused_ = true;
  if (name == "resumed" || name == "opened") paused_ = false;
  cJSON_Delete(document);
  return name;
}

void ProgressState::OnFrames(std::int64_t frames, std::int32_t width, std::int32_t height,
                             std::uint64_t nowMs) {
  frames_ = frames;
  width_ = width;
  height_ = height;
  if (!rateStarted_) {
    rateStarted_ = true;
    rateFrames_ = frames;
    rateStartMs_ = nowMs;
    return;
  }
  // A window of about a second: long enough to be steady, short enough to
  // follow a pause.
  const std::uint64_t span = nowMs - rateStartMs_;
  if (span >= 1000) {
    measuredFps_ = static_cast<double>(frames - rateFrames_) * 1000.0 / static_cast<double>(span);
    rateFrames_ = frames;
    rateStartMs_ = nowMs;
  }
}

double ProgressState::PositionAt(std::uint64_t nowMs) const {
  if (position_ < 0) return -1;
  double position = position_;
  if (!paused_ && nowMs > positionMs_) position += static_cast<double>(nowMs - positionMs_) / 1000.0;
  if (duration_ > 0 && position > duration_) position = duration_;
  return position;
}

std::string ProgressState::Line(std::uint64_t nowMs) const {
  char buffer[256];
  std::string line;
  std::snprintf(buffer, sizeof buffer, "frames %lld", static_cast<long long>(frames_));
  line += buffer;
  if (measuredFps_ >= 0) {
    std::snprintf(buffer, sizeof buffer, "  %.1f fps", measuredFps_);
    line += buffer;
  } else if (reportedFps_ > 0) {
    std::snprintf(buffer, sizeof buffer, "  (%.1f fps)", reportedFps_);
    line += buffer;
  }
  if (!codec_.empty()) line += "  " + codec_;
  if (width_ > 0 && height_ > 0) {
    std::snprintf(buffer, sizeof buffer, "%s%dx%d", codec_.empty() ? "  " : " ", width_, height_);
    line += buffer;
  }
  const double position = PositionAt(nowMs);
  if (position >= 0 && duration_ > 0) {
    std::snprintf(buffer, sizeof buffer, "  pos %.1f/%.1f s", position, duration_);
    line += buffer;
  } else if (position >= 0) {
    std::snprintf(buffer, sizeof buffer, "  pos %.1f s", position);
    line += buffer;
  }
  if (dropped_ >= 0) {
    std::snprintf(buffer, sizeof buffer, "  dropped %lld", static_cast<long long>(dropped_));
    line += buffer;
  }
  if (paused_) line += "  paused";
  return line;
}
