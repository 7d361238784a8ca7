#include "playerapp/PlayerApp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Event.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "playerapp/HlsVariants.h"
#include "playerapp/SourceFactory.h"
#include "ipc/Wire.h"

namespace {

// The library creates the pipes before it starts us; this only covers a
// slow start.
constexpr std::uint32_t kConnectTimeoutMs = 10000;
// After a status the library answers with "Stop"; a host that does not is
// not waited for longer than this.
constexpr std::uint32_t kStopWaitMs = 5000;
// While paused, commands and a dead host are looked for this often.
constexpr std::uint32_t kPausedPollMs = 1000;
constexpr std::uint64_t kProgressEveryMs = 1000;
constexpr std::uint32_t kFrameLockMs = 1000;
// How long a message waits for the copy of the frame before it.
constexpr std::uint32_t kFrameSettleMs = 200;
// At the end of the clip the sound still queued is played before the
// status, within this bound.
constexpr std::uint32_t kSoundDrainMs = 1000;

}  // namespace

PlayerApp::PlayerApp() : commands_(connection_, abort_), reporter_(connection_) {}

PlayerApp::~PlayerApp() {
  // The source may still read through the network; it goes first, then the
  // frame objects (removing their names), then the reader thread and pipes.
  source_.reset();
  frames_.reset();
}

int PlayerApp::Run(const std::u16string& commandLine) {
  PlayerArguments arguments;
  if (!ParsePlayerArguments(commandLine, arguments)) {
    // Nobody to tell but whoever typed it: the library never starts us so.
    std::fputs(PlayerArgumentsUsage().c_str(), stderr);
    return StatusBadArguments;
  }
  std::uint32_t error = 0;
  if (!connection_.Connect(arguments.ipcName, true, true, kConnectTimeoutMs, &error)) {
    std::fprintf(stderr, "ZQVideoPlayer: no session %s to connect to (error %u)\n",
                 platform::Utf16ToUtf8(arguments.ipcName).c_str(), static_cast<unsigned>(error));
    return StatusBadArguments;
  }
  // Events and the end follow the frames they come after.
  connection_.SetBeforeSend([this] { handshake_.Settle(kFrameSettleMs); });
  commands_.Start();

  frames_ = std::make_unique<FrameWriter>();
  if (!frames_->Create(arguments.ipcName, &error)) {
    End(StatusFrameTransportFailed, "cannot create the frame block (error " + std::to_string(error) + ")");
  } else {
    handshake_.Create(arguments.ipcName);
    frames_->Announce(connection_);
    // The reply to a request comes once the library has handled everything
    // sent before it, so the block is mapped before the first frame is
    // written and that frame cannot be overwritten before it is copied.
    connection_.Sync();
    handshake_.Confirm();
    if (!ParseOpenRequest(arguments.videoInfo, request_)) {
      End(StatusBadArguments, "the open document names no source: " + arguments.videoInfo);
    } else {
      initial_ = ParseInitialStatus(arguments.initStatus);
      Play();
    }
  }
  if (status_ != 0) {
    commands_.WaitFinished(kStopWaitMs);
    // Ended by the media (or a fault), the sound device closes before the
    // session ends: a host that hears the end has every sample played out
    // and the device's output complete. After "Stop" nothing more is owed.
    source_.reset();
  }
  // Nothing more goes to the library. Its session ends when this pipe
  // closes, so it does not wait for the rest of our teardown (decoder
  // threads, the sound device after a Stop); its end of the command pipe
  // then closes too, which wakes our reader at once.
  connection_.CloseMessagePipe();
  // A host that died could not remove the run event it created; we are the
  // last one who knows its name.
  if (commands_.HostGone()) platform::NamedEvent::RemoveName(RunEventName(arguments.ipcName).c_str());
  return status_;
}

void PlayerApp::End(PlayerStatus status, const std::string& message) {
  if (status_ != 0) return;
  status_ = status;
  reporter_.Status(status, message);
}

void PlayerApp::ReportOpened() {
  const SourceInfo& info = source_->Info();
  const FrameSize display = info.DisplaySize();
  reporter_.Opened(info, Scaler::Fit(display.width, display.height, FrameWriter::kMaxPixelBytes),
                   source_->Variants());
  lateWarned_ = false;
  if (!info.sound.playing && !info.sound.why.empty() && !soundWarned_) {
    soundWarned_ = true;
    reporter_.Warning(info.sound.why);
  }
  const auto variants = source_->Variants();
  if (!variants.empty()) reporter_.Variant(source_->CurrentVariant(), variants[source_->CurrentVariant()]);
}

int PlayerApp::Play() {
  SourceOptions options;
  options.url = request_.url;
  options.variant = request_.variant;
  options.maxPixelBytes = FrameWriter::kMaxPixelBytes;
  options.abort = &abort_;
  options.warnings = &warnings_;
  options.flushWarnings = [this] { FlushWarnings(); };
  options.sound = !initial_.fast;  // as fast as it decodes, there is nothing to listen to
  options.fast = initial_.fast;
  source_ = CreateFrameSource(options);
  if (!source_) {
    End(StatusCannotOpen, "this build cannot play " + UrlForMessages(request_.url));
    return status_;
  }
  if (!source_->Open()) {
    FlushWarnings();
    if (!commands_.Finished()) End(source_->Error().status, source_->Error().message);
    return status_;
  }
  ReportOpened();

  volume_ = initial_.volume;
  loopsLeft_ = initial_.loopCount;
  if (initial_.position > 0) {
    if (source_->Info().seekable && source_->Seek(initial_.position)) {
      reportSeek_ = true;
      seekTarget_ = initial_.position;
      position_ = initial_.position;  // where a pause before the first frame is
      NewSerial();
    } else {
      char text[96];
      std::snprintf(text, sizeof text, "cannot start at %g s: the source cannot seek", initial_.position);
      reporter_.Warning(text);
    }
  }
  if (initial_.paused) {
    paused_ = true;
    showOne_ = true;  // the host still gets the first picture
    reporter_.Position("paused", position_);
  }
  // A live stream's sound waits for its first picture: read up to where the
  // stream is now, the picture would start late on sound that played
  // meanwhile, and then keep dropping frames each time it reads ahead.
  holdSound_ = source_->Info().live;
  // The initial volume applies to the sound (0 mutes it).
  if (SoundOutput* sound = source_->Sound()) {
    sound->SetVolume(volume_);
    sound->SetPaused(paused_ || holdSound_);
  }
  TellSoundOfLoops();

  PlayerCommand command;
  while (status_ == 0 && !commands_.Finished()) {
    FlushWarnings();
    while (status_ == 0 && commands_.Next(command, 0)) Handle(command);
    if (status_ != 0 || commands_.Finished()) break;
    if (paused_ && !ShowsAtOnce()) {
      if (commands_.Next(command, kPausedPollMs)) Handle(command);
      continue;
    }
    if (!havePending_) {
      const FrameSource::ReadResult read = source_->Read(pending_);
      if (commands_.Finished()) break;
      if (read != FrameSource::ReadResult::Frame) FlushWarnings();
      if (read == FrameSource::ReadResult::Error) {
        End(source_->Error().status, source_->Error().message);
        break;
      }
      if (read == FrameSource::ReadResult::End) {
        const std::string note = source_->EndNote();
        if (!note.empty() && !endNoted_) {
          // Said once, after what FFmpeg said of the damage: not subject to
          // the rate that its warnings are held to.
          endNoted_ = true;
          reporter_.Warning(note);
        }
        if (loopsLeft_ == 0) {
          if (SoundOutput* sound = source_->Sound()) sound->Drain(kSoundDrainMs);
          ReportProgress(true);  // the counts as they ended
          End(StatusEndOfMedia);
          break;
        }
        if (!Loop()) break;
        continue;
      }
      havePending_ = true;
    }
    if (!initial_.fast && !ShowsAtOnce()) {
      // The sound heard is the clock while it plays near the frame, else
      // the picture's own. A frame past its time is dropped, so that the
      // picture keeps real time; the source may decode less meanwhile.
      const std::uint64_t nowUs = platform::MonotonicUs(), nowMs = nowUs / 1000;
      double heard = 0.0;
      const bool bySound = HeardNear(pending_.position, nowUs, &heard);
      const double late = bySound ? std::max(0.0, heard - pending_.position)
                                  : clock_.LateSeconds(pending_.position, nowMs);
      source_->SetLate(late);
      // Without a picture nothing is gained by dropping: the sound goes on.
      if (PlaybackClock::TooLate(late) && pending_.size.width > 0) {
        Drop();
        continue;
      }
      // Wait for the frame's time, handling commands meanwhile; one that
      // changes what comes next (pause, seek, refresh, variant) sends us
      // round again.
      std::uint64_t due = 0;
      if (!bySound || !clock_.DueBySound(pending_.position, heard, nowMs, &due))
        due = clock_.DueMs(pending_.position, nowMs);
      bool interrupted = false;
      for (std::uint64_t now = platform::MonotonicMs(); now < due && !interrupted;
           now = platform::MonotonicMs()) {
        if (!commands_.Next(command, static_cast<std::uint32_t>(due - now))) {
          if (commands_.Finished()) break;
          continue;
        }
        Handle(command);
        interrupted = paused_ || !havePending_ || status_ != 0;
      }
      if (interrupted || commands_.Finished()) continue;
    }
    Show();
  }
  return status_;
}

bool PlayerApp::HeardNear(double position, std::uint64_t nowUs, double* heard) {
  SoundOutput* sound = source_->Sound();
  return sound != nullptr && sound->Position(nowUs, heard) && PlaybackClock::FollowsSound(position, *heard);
}

bool PlayerApp::Loop() {
  if (loopsLeft_ > 0) --loopsLeft_;
  ++loops_;
  // A source that cannot seek back (a stream that ended) is opened anew.
  if (!source_->Rewind() && !source_->Open()) {
    End(source_->Error().status, source_->Error().message);
    return false;
  }
  // The last frame keeps its time before the next round starts.
  const double rate = source_->Info().frameRate;
  clock_.Rewind(rate > 0 ? 1.0 / rate : 0.0, platform::MonotonicMs());
  NewSerial();
  TellSoundOfLoops();
  reporter_.Looped(loops_, loopsLeft_);
  return true;
}

void PlayerApp::TellSoundOfLoops() {
  if (SoundOutput* sound = source_->Sound()) sound->SetLoopsOn(loopsLeft_ != 0);
}

void PlayerApp::NewSerial() {
  ++seekSerial_;
  discontinuity_ = true;
  reporter_.SetSerial(seekSerial_);
}

bool PlayerApp::FrameTaken(std::uint32_t waitMs) {
  if (handshake_.On()) return handshake_.Taken(waitMs);
  if (!awaitingReply_) return true;
  IPCParam reply;
  const PlayerConnection::ReadResult result = connection_.ReadReply(reply, waitMs);
  // A broken pipe ends the session through the command reader; the frame
  // counts as taken so nothing waits on a host that has gone.
  if (result == PlayerConnection::ReadResult::Timeout) return false;
  awaitingReply_ = false;
  return true;
}

bool PlayerApp::WriteSignalled(const VideoFrame& frame, FrameRecord& record, std::uint32_t waitMs) {
  const std::int32_t width = frame.size.width;
  const std::int32_t height = frame.size.height;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  const auto fill = [&](unsigned char* pixels) { frame.WriteTo(pixels); };
  // In fast mode the library is still copying the last frame when this one
  // is ready: where it fits, it is converted beside that one, so the two
  // overlap. Paced, the last frame is long copied, and the block's pages of
  // one frame are all that a player touches.
  std::size_t place = FramePixelOffset;
  bool filled = false;
  const std::size_t second = initial_.fast ? FrameSecondPlace(width, height) : 0;
  if (second != 0 && lastBytes_ != 0) {
    const std::size_t other = lastPlace_ == FramePixelOffset ? second : FramePixelOffset;
    if (other + bytes <= lastPlace_ || lastPlace_ + lastBytes_ <= other) {
      place = other;
      filled = frames_->Fill(width, height, place, fill);
      if (!filled) return false;
    }
  }
  if (!handshake_.Taken(waitMs)) return false;
  if (!filled && !frames_->Fill(width, height, place, fill)) return false;
  if (!frames_->Publish(width, height, place, record)) return false;
  lastPlace_ = place;
  lastBytes_ = bytes;
  return true;
}

void PlayerApp::Show() {
  const VideoFrame& frame = pending_;
  if (holdSound_) {
    holdSound_ = false;
    if (SoundOutput* sound = source_->Sound()) sound->SetPaused(paused_);
  }
  // Each frame goes out as a request, which the library answers once it has
  // copied the frame: until then the block is not ours to overwrite. Paced,
  // a frame that is due while the last one is still being taken is dropped
  // and counted; fast, or shown while paused (a step must not be lost), it
  // waits.
  const bool picture = frame.size.width > 0 && frame.size.height > 0;
  const std::uint32_t waitMs = initial_.fast || ShowsAtOnce() ? kFrameLockMs : 0;
  bool written = false;
  if (picture) {
    FrameRecord record = NewFrameRecord();
    record.sequence = sequence_;
    record.presentationUs = std::llround(frame.position * 1e6);
    const double rate = source_->Info().frameRate;
    if (rate > 0) record.durationUs = std::llround(1e6 / rate);
    record.flags = (frame.keyFrame ? FrameFlagKey : 0u) | (discontinuity_ ? FrameFlagDiscontinuity : 0u);
    record.seekSerial = seekSerial_;
    if (handshake_.On()) {
      written = WriteSignalled(frame, record, waitMs);
    } else if (FrameTaken(waitMs)) {
      written = frames_->Write(
          frame.size.width, frame.size.height,
          [&](unsigned char* pixels) { frame.WriteTo(pixels); },
          kFrameLockMs, &record);
    }
  }
  havePending_ = false;
  // A seek's frame comes before the steps asked after it.
  bool step = false;
  if (showOne_) {
    showOne_ = false;
  } else if (steps_ > 0) {
    --steps_;
    step = true;
  }
  position_ = frame.position;
  // A frame the lock did not let us write is dropped, not announced. Sound
  // alone has no frames: only its position moves.
  if (written) {
    if (handshake_.On()) {
      handshake_.Written();
    } else {
      connection_.Send({IPCParam(MsgFrameReady)}, FlagRequest);
      awaitingReply_ = true;
    }
    ++framesShown_;
    ++sequence_;
    discontinuity_ = false;
    catchingUp_ = false;
  } else if (picture) {
    ++framesDropped_;
  }
  if (reportSeek_) {
    reportSeek_ = false;
    reporter_.Seeked(seekTarget_, position_);
  }
  if (step) reporter_.Position("stepped", position_);
  ReportProgress(false);
}

void PlayerApp::Drop() {
  havePending_ = false;
  position_ = pending_.position;
  ++framesDropped_;
  if (!lateWarned_ && !catchingUp_) {
    lateWarned_ = true;
    reporter_.Warning("the picture is late: frames are dropped to keep real time");
  }
  ReportProgress(false);
}

void PlayerApp::ReportProgress(bool now) {
  const std::uint64_t at = platform::MonotonicMs();
  if (!now && at - lastProgressMs_ < kProgressEveryMs) return;
  lastProgressMs_ = at;
  reporter_.Progress(position_, source_->Info().duration, framesShown_, framesDropped_, volume_);
}

void PlayerApp::FlushWarnings() {
  for (const std::string& message : warnings_.Take(platform::MonotonicMs())) reporter_.Warning(message);
}

void PlayerApp::Handle(const PlayerCommand& command) {
  using Kind = PlayerCommand::Kind;
  switch (command.kind) {
    case Kind::Stop:  // taken by the CommandHandler; never queued
      break;
    case Kind::Pause:
      paused_ = true;
      if (SoundOutput* sound = source_->Sound()) sound->SetPaused(true);
      reporter_.Position("paused", position_);
      break;
    case Kind::Resume:
      if (paused_) clock_.Reset();  // the next frame shows at once, pacing goes on from it
      // The sound that its device held at the pause played on past the
      // picture: the frames dropped to catch up with it are no sign of a
      // slow machine.
      catchingUp_ = paused_ && source_->Sound() != nullptr;
      paused_ = false;
      showOne_ = false;
      steps_ = 0;
      if (SoundOutput* sound = source_->Sound()) {
        // The sound goes on from the picture that the steps reached.
        if (stepped_) sound->SkipTo(position_);
        sound->SetPaused(false);
      }
      stepped_ = false;
      reporter_.Position("resumed", position_);
      break;
    case Kind::Seek:
      if (!source_->Info().seekable || !source_->Seek(command.number)) {
        reporter_.Warning(source_->Info().live ? "a live stream cannot seek" : "this source cannot seek");
        break;
      }
      havePending_ = false;
      clock_.Reset();
      reportSeek_ = true;
      steps_ = 0;       // they were meant from where the picture was
      stepped_ = false;  // the seek placed the sound too
      seekTarget_ = command.number;
      NewSerial();
      if (paused_) showOne_ = true;  // a paused host still sees where it went
      break;
    case Kind::StepFrame:
      if (!source_->Info().video) {
        reporter_.Warning("StepFrame: the source has no picture to step through");
        break;
      }
      // Playing, a step pauses first: the frame after the one on screen.
      if (!paused_) {
        paused_ = true;
        if (SoundOutput* sound = source_->Sound()) sound->SetPaused(true);
        reporter_.Position("paused", position_);
      }
      ++steps_;
      stepped_ = true;
      break;
    case Kind::SetVolume:
      volume_ = command.number;
      if (SoundOutput* sound = source_->Sound()) sound->SetVolume(volume_);
      reporter_.Value("volume", volume_);
      break;
    case Kind::SetLoopCount:
      loopsLeft_ = command.loopCount;
      TellSoundOfLoops();
      reporter_.Value("loopcount", loopsLeft_);
      break;
    case Kind::SetVbr: {
      const auto variants = source_->Variants();
      if (variants.empty()) {
        reporter_.Warning("SetVbr: the source has no variants");
        break;
      }
      const int index = HlsVariants::Choose(variants, command.text);
      if (index < 0) {
        // The names and rates to choose from, so that the host can correct itself.
        reporter_.Warning("SetVbr: no variant matches \"" + command.text + "\"; give a name or a bit-rate of: " +
                          HlsVariants::List(variants));
        break;
      }
      const auto chosen = static_cast<std::size_t>(index);
      if (chosen != source_->CurrentVariant()) {
        const bool switched = source_->SelectVariant(chosen, position_);
        // Either way the source was opened again: the frame read before
        // is gone with its decoder.
        havePending_ = false;
        clock_.Reset();
        NewSerial();
        if (!switched) {
          reporter_.Warning("SetVbr: cannot switch to " + variants[chosen].name + ": " +
                            source_->Error().message);
          break;
        }
      }
      reporter_.Variant(source_->CurrentVariant(), variants[source_->CurrentVariant()]);
      break;
    }
    case Kind::Refresh: {
      const double at = position_;
      if (!source_->Open()) {
        if (!commands_.Finished()) End(source_->Error().status, source_->Error().message);
        break;
      }
      // A refresh goes on where it was, where the source can seek.
      NewSerial();
      if (at > 0 && source_->Info().seekable && source_->Seek(at)) {
        reportSeek_ = true;
        seekTarget_ = at;
      }
      havePending_ = false;
      steps_ = 0;
      stepped_ = false;
      clock_.Reset();
      ReportOpened();
      break;
    }
    case Kind::Unknown:
      reporter_.Warning(command.text);
      break;
  }
}
