// What zqplay knows about the source that is playing: the player process's
// text events ("opened", "progress", "paused", ...), the frames that
// arrived and the volume zqplay asked for, turned into the status line.
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

// The status line's content at one moment.
struct StatusView {
  std::int64_t positionMs = -1;  // -1: not reported yet; the delivered frame's time once one has one
  std::int64_t durationMs = -1;  // -1: not known (a live stream, or not opened yet)
  double fps = -1;               // delivered frames a second, over the last second; -1: not measured
  double nominalFps = -1;        // the source's own rate ("frameRate" of "opened"); -1: not known
  bool paused = false;
  std::int64_t dropped = -1;     // -1: not reported
  double volume = -1;            // 0..100; -1: not known
  bool muted = false;
  std::int64_t lost = -1;        // written but lost on the way to the host; -1: not known
};

// "00:01:02.345 / 00:10:00.000  29.9 fps  dropped 2  lost 1  vol 80": the
// position and the total ("--:--:--" where not known), the delivered frame
// rate ("(25.0 fps)", the nominal one, until measured; "paused" instead
// while paused), the frames the player dropped, those the library lost
// (only when some were), and the volume ("muted" when muted), each left out
// when not known.
std::string StatusLine(const StatusView& view);

// "hh:mm:ss.mmm" (hours as many digits as they take); "--:--:--" below 0.
std::string ClockTime(std::int64_t ms);

// The short line a terminal shows for a text event that a person should
// read: "warning: <message>" for "warning", "error: <message>" for
// "error"; "" for any other text. Control bytes of the message are left
// out, so that a player cannot drive the terminal.
std::string NoticeOf(const std::string& text);

class ProgressState {
 public:
  // Takes one text event. Returns the value of its "event" member, or ""
  // when the text is not a JSON object with one.
  std::string OnTextEvent(const std::string& text, std::uint64_t nowMs);

  // The library's frame count and the last frame's size, sampled now; the
  // delivered frame rate is measured from these samples.
  void OnFrames(std::int64_t frames, std::int32_t width, std::int32_t height, std::uint64_t nowMs);

  // The command was sent by us; the state follows before the player
  // confirms, the position held from now on (or running on from now).
  void SetPaused(bool paused, std::uint64_t nowMs);
  bool Paused() const { return paused_; }
  // The volume zqplay set (0..100), and whether it muted it; the player's
  // reports of its volume follow.
  void SetVolume(double level, bool muted);
  // What the library says of the last frame it delivered: its presentation
  // time (INT64_MIN, or before the first frame with one: none), which from
  // then on is the position shown while frames come (once they have
  // stopped, a report beyond it runs on: sound that outlasts the picture),
  // and the frames it lost so far.
  void OnDelivered(std::int64_t presentationUs, std::int64_t lost);

  // Position in milliseconds now: the last reported one, advanced by the
  // time since while playing, not past the end; -1 when the player has
  // reported none. PositionAt is the same in seconds.
  std::int64_t PositionMsAt(std::uint64_t nowMs) const;
  double PositionAt(std::uint64_t nowMs) const;
  double Duration() const { return durationMs_ < 0 ? -1 : static_cast<double>(durationMs_) / 1000.0; }

  // The delivered frame rate over the last second of playing; -1 until a
  // second has been seen since the start or the last pause or resume.
  double MeasuredFps(std::uint64_t nowMs) const;

  StatusView View(std::uint64_t nowMs) const;

  // The window's title after "zqplay: ":
  // "frames 120  h264 640x360  " and the status line (the codec by its name
  // from "opened").
  std::string Line(std::uint64_t nowMs) const;

 private:
  struct Sample {
    std::uint64_t ms;
    std::int64_t frames;
  };

  std::int64_t frames_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  // Frame counts of about the last second, oldest first; cleared when the
  // source pauses or resumes, so a pause is never averaged in.
  std::deque<Sample> samples_;

  double nominalFps_ = -1;
  std::int64_t positionMs_ = -1;
  std::uint64_t reportedAtMs_ = 0;  // when positionMs_ was reported
  std::int64_t durationMs_ = -1;
  std::string codec_;  // "codec" of "opened"
  std::int64_t dropped_ = -1;
  std::int64_t framePtsMs_ = -1;  // the delivered frame's time; -1: none yet
  std::uint64_t frameAtMs_ = 0;   // when the frame count last grew
  std::int64_t lost_ = -1;
  double volume_ = -1;
  bool muted_ = false;
  bool paused_ = false;
};
