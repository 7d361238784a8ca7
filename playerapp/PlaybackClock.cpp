#include "playerapp/PlaybackClock.h"

#include <cmath>

namespace {

// Farther from the anchor than this, in milliseconds, re-anchors.
constexpr double kMaxAheadMs = 2000.0;
constexpr double kMaxBehindMs = 1000.0;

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

bool PlaybackClock::DueBySound(double position, double heard, std::uint64_t nowMs, std::uint64_t* dueMs) {
  const double offset = (position - heard) * 1000.0;
  if (!(offset <= kMaxAheadMs && offset >= -kMaxBehindMs)) return false;
  anchored_ = false;
  *dueMs = offset <= 0 ? nowMs : nowMs + static_cast<std::uint64_t>(std::llround(offset));
  return true;
}
