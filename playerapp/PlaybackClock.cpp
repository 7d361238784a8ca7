/*
 * Converts frame positions in seconds to due times in milliseconds, using either its own anchor, a
 * pair of clock time and position, or the position of the sound. DueMs follows the anchor while a
 * frame is within reach and otherwise sets a new one; DueBySound drops the anchor. Both record the
 * last due time, from which Rewind places the start of the next loop.
 */
#include "playerapp/PlaybackClock.h"

#include <algorithm>
#include <cmath>

namespace {

// Farther from the anchor than this, in milliseconds, re-anchors.
constexpr double kMaxAheadMs = 2000.0;
// Also the upper limit in TooLate: a frame later than this is not dropped, so it can reach DueMs
// and set a new anchor.
constexpr double kMaxBehindMs = 1000.0;
// Later than this, in milliseconds, a frame is dropped.
constexpr double kDropLateMs = 50.0;

// Whether a frame `offsetMs` from its time (positive: ahead) is near enough
// for the clock to follow.
bool WithinReachMs(double offsetMs) { return offsetMs <= kMaxAheadMs && offsetMs >= -kMaxBehindMs; }

}  // namespace

double PlaybackClock::AnchoredDueMs(double position) const {
  // With an anchor of 5000 ms at position 2.0, position 2.5 is due at 5500.
  return static_cast<double>(anchorMs_) + (position - anchorPosition_) * 1000.0;
}

std::uint64_t PlaybackClock::Remember(std::uint64_t dueMs) {
  haveLast_ = true;
  lastDueMs_ = dueMs;
  return dueMs;
}

std::uint64_t PlaybackClock::DueMs(double position, std::uint64_t nowMs) {
  if (anchored_) {
    const double due = AnchoredDueMs(position);
    // A frame slightly late is due now but leaves the anchor alone, so later frames still aim at
    // the original schedule.
    if (WithinReachMs(due - static_cast<double>(nowMs)))
      return Remember(due <= static_cast<double>(nowMs) ? nowMs : static_cast<std::uint64_t>(std::llround(due)));
  }
  anchored_ = true;
  anchorMs_ = nowMs;
  anchorPosition_ = position;
  return Remember(nowMs);
}

void PlaybackClock::Rewind(double frameSeconds, std::uint64_t nowMs) {
  if (!haveLast_) {
    Reset();
    return;
  }
  // A last frame due at 10000 with a length of 0.04 s starts the next round at 10040.
  const double start = static_cast<double>(lastDueMs_) + std::max(0.0, frameSeconds) * 1000.0;
  anchored_ = true;
  anchorMs_ = std::max(nowMs, static_cast<std::uint64_t>(std::llround(start)));
  anchorPosition_ = 0.0;
  // A second rewind with no frame timed in between therefore acts as Reset.
  haveLast_ = false;
}

double PlaybackClock::LateSeconds(double position, std::uint64_t nowMs) const {
  if (!anchored_) return 0.0;
  const double late = static_cast<double>(nowMs) - AnchoredDueMs(position);
  return late > 0 ? late / 1000.0 : 0.0;
}

bool PlaybackClock::TooLate(double lateSeconds) {
  const double lateMs = lateSeconds * 1000.0;
  return lateMs > kDropLateMs && lateMs <= kMaxBehindMs;
}

bool PlaybackClock::FollowsSound(double position, double heard) { return WithinReachMs((position - heard) * 1000.0); }

bool PlaybackClock::DueBySound(double position, double heard, std::uint64_t nowMs, std::uint64_t* dueMs) {
  if (!FollowsSound(position, heard)) return false;
  // Only the anchor goes; Remember below still records the due time, so a loop can follow on from
  // it.
  anchored_ = false;
  const double offset = (position - heard) * 1000.0;
  *dueMs = offset <= 0 ? nowMs : nowMs + static_cast<std::uint64_t>(std::llround(offset));
  Remember(*dueMs);
  return true;
}
