// Maps frame positions to times on the monotonic clock, so frames go out at
// their timestamps. The first frame after a start, seek, loop or resume sets
// the anchor; a frame far off the anchor (a timestamp jump in a stream, or a
// decoder that fell far behind) sets it anew instead of making the player
// sleep for long or rush a burst of frames.
#pragma once

#include <cstdint>

class PlaybackClock {
 public:
  // Forget the anchor: the next frame is due at once.
  void Reset() { anchored_ = false; }
  // Milliseconds on the monotonic clock at which a frame at `position`
  // seconds is due, `nowMs` being the present time.
  std::uint64_t DueMs(double position, std::uint64_t nowMs);
  // How many seconds past its time a frame at `position` is at `nowMs`; 0
  // when it is not late or nothing anchors the clock.
  double LateSeconds(double position, std::uint64_t nowMs) const;
  // True when a frame at `position` is so late that showing it would keep
  // the picture behind: it is dropped to catch up. A frame farther behind
  // than the clock follows re-anchors it instead (see DueMs).
  bool Drops(double position, std::uint64_t nowMs) const;

 private:
  bool anchored_ = false;
  std::uint64_t anchorMs_ = 0;
  double anchorPosition_ = 0.0;
};
