// The sound side of a source: what the "opened" event says about it, and
// the controls the player uses while the sound plays and keeps the clock.
#pragma once

#include <cstdint>
#include <string>

struct SoundInfo {
  bool present = false;  // the source has a sound stream
  bool decodable = false;  // and a decoder for it that opens
  std::string codec;     // the codec's name, e.g. "aac"
  int channels = 0;
  int rate = 0;
  // Played through an audio device, and so the clock the picture follows.
  bool playing = false;
  std::string driver;    // the audio driver that plays it
  int outputChannels = 0;
  int outputRate = 0;
  int bufferFrames = 0;  // frames the device takes at a time
  // When not playing: why the picture keeps its own clock (or, for sound
  // alone, why its time stamps pace it). Empty for sources that never carry
  // sound (the pattern, Y4M), and when no sound was wanted (fast mode).
  std::string why;
};

// Used by the player's main thread only; the implementation hands samples
// to the device on a thread of its own.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // The position, in seconds of the clip, of the sample heard at nowUs (the
  // monotonic clock in microseconds). False while the sound is not the
  // clock: not started yet, paused, or run dry (the sound ended first).
  virtual bool Position(std::uint64_t nowUs, double* seconds) = 0;
  virtual void SetPaused(bool paused) = 0;
  // 0 to 1. Taken at once until the sound first starts after the open, so
  // the first sample plays at the initial volume; later reached with a
  // short ramp so that a change does not click.
  virtual void SetVolume(double volume) = 0;
  // Waits until the queued sound has been played, at most maxMs.
  virtual void Drain(std::uint32_t maxMs) = 0;
  // Drops the sound before `position`, queued or still to come: the picture
  // went on without it (frames stepped through while paused).
  virtual void SkipTo(double position) = 0;
  // Whether the media plays again after its end (a loop follows).
  virtual void SetLoopsOn(bool loops) = 0;
};
