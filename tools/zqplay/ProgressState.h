// What zqplay knows about the source that is playing: the player process's
// text events ("opened", "progress", "paused", ...) and the frames that
// arrived, turned into one progress line. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class ProgressState {
 public:
  // Takes one text event. Returns the value of its "event" member, or ""
  // when the text is not a JSON object with one.
  std::string OnTextEvent(const std::string& text, std::uint64_t nowMs);

  // The library's frame count and the last frame's size, sampled now; the
  // delivered frame rate is measured from these samples.
  void OnFrames(std::int64_t frames, std::int32_t width, std::int32_t height, std::uint64_t nowMs);

  // The command was sent by us; the state follows before the player confirms.
  void SetPaused(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }

  // Position in seconds now: the last reported one, advanced by the time
  // since while playing; -1 when the player has reported none.
  double PositionAt(std::uint64_t nowMs) const;
  double Duration() const { return duration_; }

  // "frames 120  29.9 fps  h264 640x360  pos 4.0/10.0 s  dropped 2  paused"
  // (the codec by its name from "opened", the dropped count from "progress")
  std::string Line(std::uint64_t nowMs) const;

 private:
  std::int64_t frames_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  double measuredFps_ = -1;
  std::int64_t rateFrames_ = 0;  // frame count at the start of the rate window
  std::uint64_t rateStartMs_ = 0;
  bool rateStarted_ = false;

  double reportedFps_ = -1;  // the source's nominal rate: "frameRate" of "opened"
  double position_ = -1;
  std::uint64_t positionMs_ = 0;
  double duration_ = -1;
  std::string codec_;  // "codec" of "opened"
  std::int64_t dropped_ = -1;
  bool paused_ = false;
};
