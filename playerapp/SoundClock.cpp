/*
 * Estimates the position heard from the last buffer the device took.
 */
#include "playerapp/SoundClock.h"

#include <algorithm>

void SoundClock::Configure(int rate, double latencySeconds) {
  rate_ = rate > 0 ? rate : 48000;
  latencyUs_ = latencySeconds > 0 ? latencySeconds * 1e6 : 0.0;
  valid_ = false;
}

void SoundClock::Took(double position, std::uint32_t frames, std::uint64_t nowUs) {
  valid_ = frames > 0;
  position_ = position;
  frames_ = frames;
  takenUs_ = nowUs;
}

bool SoundClock::PositionAt(std::uint64_t nowUs, double* position) const {
  if (!valid_) return false;
  // Converted before subtracting, so an early time goes negative instead of wrapping. With 20 ms
  // latency, 25 ms after a 480-frame buffer at 48000 was taken, 5 ms have played.
  const double playedUs = static_cast<double>(nowUs) - static_cast<double>(takenUs_) - latencyUs_;
  const double lengthUs = static_cast<double>(frames_) * 1e6 / rate_;
  *position = position_ + std::min(std::max(playedUs, 0.0), lengthUs) / 1e6;
  return true;
}
