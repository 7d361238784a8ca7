#include "playerapp/PlaybackClock.h"

#include <cmath>

namespace {

// Farther from the anchor than this, in milliseconds, re-anchors.
constexpr double kMaxAheadMs = 2000.0;
constexpr double kMaxBehindMs = 1000.0;
// Later than this, in milliseconds, a frame is dropped.
constexpr double kDropLateMs = 50.0;

}  // namespace

std::uint64_t PlaybackClock::DueMs(double position, std::uint64_t nowMs) {
  if (anchored_) {
    const double due = static_cast<double>(anchorMs_) + (position - anchorPosition_) * 1000.0;
    const double offset = due - static_cast<double>(nowMs);
    if (offset <= kMaxAheadMs && offset >= -kMaxBehindMs)
      return due <= static_cast<double>(nowMs) ? nowMs : static_cast<std::uint64_t>(std::llround(due));
  }
  anchored_ = true;
  anchorMs_ = nowMs;
  anchorPosition_ = position;
  return nowMs;
}

double PlaybackClock::LateSeconds(double position, std::uint64_t nowMs) const {
  if (!anchored_) return 0.0;
  const double due = static_cast<double>(anchorMs_) + (position - anchorPosition_) * 1000.0;
  const double late = static_cast<double>(nowMs) - due;
  return late > 0 ? late / 1000.0 : 0.0;
}

bool PlaybackClock::Drops(double position, std::uint64_t nowMs) const {
  const double lateMs = LateSeconds(position, nowMs) * 1000.0;
  return lateMs > kDropLateMs && lateMs <= kMaxBehindMs;
}
