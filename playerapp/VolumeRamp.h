// Scales interleaved 16-bit samples by the volume. A new volume is reached
// in a straight ramp over a short time instead of at once, which would
// click. Not thread-safe: used by the audio thread under AudioPlayback's
// lock.
#pragma once

#include <cstddef>
#include <cstdint>

class VolumeRamp {
 public:
  // `rampFrames`: frames a ramp from 0 to 1 takes.
  void Configure(std::uint32_t rampFrames);
  // 0 to 1; values outside are clamped.
  void SetTarget(double volume);
  // Jumps to the target (nothing is playing yet, so nothing clicks).
  void Settle() { gain_ = target_; }
  // Ramps what `samples` hold down to silence, over at most a ramp's
  // frames (the caller gives no more), and stays there: the next Apply
  // rises from silence to the target.
  void FadeOut(std::int16_t* samples, std::size_t frames, int channels);
  void Apply(std::int16_t* samples, std::size_t frames, int channels);
  double Gain() const { return gain_; }

 private:
  double gain_ = 1.0;
  double target_ = 1.0;
  double step_ = 1.0 / 480;  // per frame
};
