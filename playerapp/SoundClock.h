// Where the sound is: the device reports each buffer it takes (the position
// of its first sample, how many real samples it holds, when), and the
// position heard at a later time is read from the last report, as that
// buffer plays out at the sample rate after the device's own latency.
//
// Not thread-safe: AudioPlayback keeps it under its lock, written by the
// audio thread, read by the main thread.
#pragma once

#include <cstdint>

class SoundClock {
 public:
  // `latencySeconds`: how long after it is taken a buffer's first sample
  // is heard (0 for a driver that writes it out at once).
  void Configure(int rate, double latencySeconds);
  // The device took `frames` samples of sound starting at `position`
  // seconds at `nowUs`; 0 frames (the queue ran dry) stops the clock.
  void Took(double position, std::uint32_t frames, std::uint64_t nowUs);
  // Forget the last report (pause, seek): no position until the next one.
  void Reset() { valid_ = false; }
  // The position heard at `nowUs`; false without a report. Before the
  // buffer starts to play, the position is its first sample's; after it
  // has played, its last.
  bool PositionAt(std::uint64_t nowUs, double* position) const;

 private:
  int rate_ = 48000;
  double latencyUs_ = 0.0;
  bool valid_ = false;
  double position_ = 0.0;
  std::uint32_t frames_ = 0;
  std::uint64_t takenUs_ = 0;
};
