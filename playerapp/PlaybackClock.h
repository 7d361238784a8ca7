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
  void Reset() {
    anchored_ = false;
    haveLast_ = false;
  }
  // A loop's rewind: the next round's start (position 0) is due
  // `frameSeconds` after the last frame given a time, so that a round lasts
  // as long as its frames, but not before `nowMs`. Without such a frame
  // since the last Reset, as Reset.
  void Rewind(double frameSeconds, std::uint64_t nowMs);
  // Milliseconds on the monotonic clock at which a frame at `position`
  // seconds is due, `nowMs` being the present time.
  std::uint64_t DueMs(double position, std::uint64_t nowMs);
  // How many seconds past its time a frame at `position` is at `nowMs`; 0
  // when it is not late or nothing anchors the clock.
  double LateSeconds(double position, std::uint64_t nowMs) const;
  // True when a frame `lateSeconds` past its time (by whatever clock) is so
  // late that showing it would keep the picture behind: it is dropped to
  // catch up. A frame farther behind than the clock follows re-anchors it
  // instead (see DueMs).
  static bool TooLate(double lateSeconds);
  // True when the sound heard and a frame at `position` are close enough for
  // the picture to follow the sound (see DueBySound).
  static bool FollowsSound(double position, double heard);
  // With sound playing, the sound is the clock: a frame at `position` is due
  // when the sound heard reaches it, `heard` being the position heard at
  // nowMs. False (nothing changed) when the two are too far apart to follow
  // the sound, e.g. a sound stream that starts long after the picture. Each
  // use forgets the anchor, so that the picture's own clock starts afresh
  // when the sound stops being the clock.
  bool DueBySound(double position, double heard, std::uint64_t nowMs, std::uint64_t* dueMs);

 private:
  double AnchoredDueMs(double position) const;  // needs the anchor
  std::uint64_t Remember(std::uint64_t dueMs);  // returns dueMs

  bool anchored_ = false;
  std::uint64_t anchorMs_ = 0;
  double anchorPosition_ = 0.0;
  bool haveLast_ = false;  // a frame was given a time, by either clock
  std::uint64_t lastDueMs_ = 0;  // the last one's
};
