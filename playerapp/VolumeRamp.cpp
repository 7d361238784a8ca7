/*
 * Moves a gain towards its target by one step per frame and multiplies the samples by it.
 */
#include "playerapp/VolumeRamp.h"

#include <algorithm>
#include <cmath>

void VolumeRamp::Configure(std::uint32_t rampFrames) { step_ = 1.0 / std::max<std::uint32_t>(rampFrames, 1); }

// An infinite or NaN volume leaves the target as it was.
void VolumeRamp::SetTarget(double volume) {
  target_ = std::isfinite(volume) ? std::min(std::max(volume, 0.0), 1.0) : target_;
}

void VolumeRamp::Apply(std::int16_t* samples, std::size_t frames, int channels) {
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Exact comparison works because min and max land on the target itself.
    if (gain_ != target_)
      gain_ = gain_ < target_ ? std::min(gain_ + step_, target_) : std::max(gain_ - step_, target_);
    if (gain_ == 1.0) continue;
    for (int c = 0; c < channels; ++c) {
      std::int16_t& sample = samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
      sample = static_cast<std::int16_t>(std::lround(sample * gain_));
    }
  }
}

// Borrows Apply with a target of 0, then restores the real target for the next rise.
void VolumeRamp::FadeOut(std::int16_t* samples, std::size_t frames, int channels) {
  const double target = target_;
  target_ = 0.0;
  Apply(samples, frames, channels);
  target_ = target;
  gain_ = 0.0;  // where fewer frames than the ramp's were left
}
