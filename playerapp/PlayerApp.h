// The reference player process: connects to its session, opens the source
// the open document names, and plays it into the shared frame block while
// it carries out the library's commands.
//
// Threads: the main thread runs Run (decoding, pacing, writing frames,
// handling commands); the CommandHandler's reader thread only queues
// commands and raises the abort flag. Every way out of Run returns through
// the destructors, which remove the event's and the mapping's names.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "playerapp/CommandHandler.h"
#include "playerapp/FrameSource.h"
#include "playerapp/FrameHandshake.h"
#include "playerapp/FrameWriter.h"
#include "playerapp/OpenRequest.h"
#include "playerapp/PlaybackClock.h"
#include "playerapp/PlayerArguments.h"
#include "playerapp/PlayerConnection.h"
#include "playerapp/Reporter.h"

class PlayerApp {
 public:
  PlayerApp();
  ~PlayerApp();
  PlayerApp(const PlayerApp&) = delete;
  PlayerApp& operator=(const PlayerApp&) = delete;

  // The process's whole life; returns its exit code: 0 after "Stop" or a
  // dead host, else the status it reported.
  int Run(const std::u16string& commandLine);

 private:
  // Plays until the session ends. Returns the status sent, or 0 when the
  // session ended from the host's side.
  int Play();
  // Handles one command; may end the session by sending a status.
  void Handle(const PlayerCommand& command);
  // Sends `status` and marks the session over from our side.
  void End(PlayerStatus status, const std::string& message = std::string());
  void ReportOpened();
  // Writes the pending frame into the block and announces it.
  void Show();
  // True once the library has answered the last frame's request (waiting
  // at most waitMs), so the block may be written.
  bool FrameTaken(std::uint32_t waitMs);
  // Writes the pending frame with `record` for a library on the frame
  // events; false when the last one was not taken in waitMs.
  bool WriteSignalled(const VideoFrame& frame, FrameRecord& record, std::uint32_t waitMs);
  // Back to the start for another round; false when that failed.
  bool Loop();
  // The sound runs its end on into the start while a loop follows.
  void TellSoundOfLoops();
  // Passes over the pending frame, too late to be shown.
  void Drop();
  // True when the next frame goes out at once, unpaced: one shown while
  // paused (after a seek, or a step).
  bool ShowsAtOnce() const { return showOne_ || steps_ > 0; }
  // A seek, refresh, variant switch or loop: what comes next is a new run
  // of frames, and the first of them says so.
  void NewSerial();
  // Sends "progress" when a second has passed since the last, or now.
  void ReportProgress(bool now);
  // Sends the warnings queued for the host, as many as their rate allows.
  void FlushWarnings();
  // True, with the position *heard at nowUs, while the sound plays near
  // enough to `position` to be the clock of that frame.
  bool HeardNear(double position, std::uint64_t nowUs, double* heard);

  PlayerConnection connection_;
  std::atomic<bool> abort_{false};
  CommandHandler commands_;
  Reporter reporter_;
  std::unique_ptr<FrameWriter> frames_;
  FrameHandshake handshake_;
  WarningQueue warnings_;  // outlives the source, which fills it
  std::unique_ptr<FrameSource> source_;
  PlaybackClock clock_;

  OpenRequest request_;
  InitialStatus initial_;
  int status_ = 0;  // sent status, 0 while none
  bool paused_ = false;
  bool showOne_ = false;     // show the next frame while paused (after a seek)
  std::uint32_t steps_ = 0;  // frames still to show for StepFrame, paused
  // Frames were stepped through in silence: on Resume the sound queued
  // before the picture's position is dropped.
  bool stepped_ = false;
  bool reportSeek_ = false;  // report "seeked" with the next frame shown
  double seekTarget_ = 0.0;  // where the seek to report was asked to go
  std::int64_t sequence_ = 0;     // frames announced in this session
  std::uint32_t seekSerial_ = 0;  // carried by every frame's record
  bool discontinuity_ = false;    // the next frame announced is the first of its serial
  bool soundWarned_ = false;  // the picture keeps its own clock: said once
  double volume_ = 1.0;
  std::int32_t loopsLeft_ = 0;  // repeats still to play, -1 for ever
  std::int64_t loops_ = 0;
  std::uint64_t framesShown_ = 0;
  // Frames not shown: late, or due while the library still took the last.
  std::uint64_t framesDropped_ = 0;
  bool lateWarned_ = false;  // the host was told that late frames go
  bool catchingUp_ = false;  // after a resume, until a frame is shown
  bool holdSound_ = false;   // a live stream's sound, until its first frame is shown
  bool endNoted_ = false;  // the host was told how the source ended
  bool awaitingReply_ = false;  // the last 1003 request has had no reply yet
  // Where the last frame announced lies in the block, which the library may
  // still be copying.
  std::size_t lastPlace_ = 0;
  std::size_t lastBytes_ = 0;
  double position_ = 0.0;
  std::uint64_t lastProgressMs_ = 0;
  bool havePending_ = false;
  VideoFrame pending_;
};
