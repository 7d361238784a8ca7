// The reference player's sound (builds with FFmpeg and SDL): clips from
// MediaRecipes, played through SDL's disk audio driver, whose file the
// tests read back; and lip sync measured from outside the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "MediaRecipes.h"
#include "MediaSuite.h"
#include "MediaTools.h"
#include "ReferenceHost.h"
#include "SoundTools.h"
#include "platform/Thread.h"
#include "playerapp/PlayerStatus.h"
#include "tests/support/Harness.h"

using Host = ReferenceHost;

namespace {

constexpr int kSilence = 200;  // a sample above this is sound

class PlayerAppSound : public media::MediaSuite<media::PlayerAppSoundRecipe> {
 protected:
  void SetUp() override {
    MediaSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static int run = 0;
    output_ = media_->Scratch().File("driver-" + std::to_string(++run) + ".raw");
  }
  static std::string Open(const std::string& clip) { return PathDocument(media_->File(clip)); }
  // The samples the disk driver wrote, in the format the "opened" event
  // names.
  sound::Pcm Written(Host& host) {
    const auto opened = host.recorder->EventsNamed("opened");
    if (opened.empty()) return {};
    const std::string& event = opened[0].text;
    return sound::ReadPcm(output_, sound::SoundMember(event, "outputRate"),
                          sound::SoundMember(event, "outputChannels"));
  }
  // Plays `clip` to its end through the disk driver, into a file of its
  // own named after `name`.
  void PlayToTheEnd(Host& host, const std::string& clip, const std::string& name) {
    output_ = media_->Scratch().File(name + ".raw");
    sound::AudioDriverScope driver("disk", output_);
    host->PlayFile(1, Open(clip).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    ASSERT_TRUE(host.StopAndRelease());
  }
  // Seconds of sound in the file.
  static double SoundSeconds(const sound::Pcm& pcm) {
    double frames = 0;
    for (const auto& run : sound::SoundRuns(pcm, kSilence, 64)) frames += static_cast<double>(run.second - run.first);
    return pcm.rate > 0 ? frames / pcm.rate : 0.0;
  }

  std::string output_;
};

std::size_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

// Seconds of each tone of the two-tone clips (1 kHz, then 2 kHz) in the
// sound, in 50 ms windows (a window across the change is neither). The
// caller has checked that pcm.rate is above 0.
struct ToneSeconds {
  double low = 0, high = 0;
};

ToneSeconds TwoToneSeconds(const sound::Pcm& pcm) {
  const std::size_t window = static_cast<std::size_t>(pcm.rate) / 20;
  ToneSeconds tones;
  for (const auto& run : sound::SoundRuns(pcm, kSilence, 64)) {
    for (std::size_t at = run.first; at + window <= run.second; at += window) {
      const double hz = sound::FrequencyHz(pcm, at, window);
      if (std::abs(hz - 1000.0) < 50.0) tones.low += 0.05;
      if (std::abs(hz - 2000.0) < 50.0) tones.high += 0.05;
    }
  }
  return tones;
}

// The tone's level, full scale 32767: a quarter.
constexpr double kToneRms = 32767 * 0.25 / 1.41421356;
// The largest step between neighbouring samples of that tone at 48 kHz.
constexpr double kToneStep = 32767 * 0.25 * 2 * 3.1416 * 1000 / 48000;

// The largest step between neighbouring samples of a run (first channel).
int SteepestStep(const sound::Pcm& pcm, const std::pair<std::size_t, std::size_t>& run) {
  int steepest = 0;
  for (std::size_t f = run.first + 1; f < run.second; ++f)
    steepest = std::max(steepest, std::abs(pcm.At(f) - pcm.At(f - 1)));
  return steepest;
}

// With a picture and without, in MP4 and in Matroska: the second round
// follows the first straight on, nothing lost between them.
TEST_F(PlayerAppSound, PlaysTheToneOfAClipOnEveryLoop) {
  const struct {
    const char* clip;
    const char* codec;
  } cases[] = {{"short-tone.mp4", "aac"},
               {"short-tone.m4a", "aac"},
               {"short-tone.mkv", "opus"},
               {"short-tone.webm", "opus"}};
  for (const auto& [clip, codec] : cases) {
    SCOPED_TRACE(clip);
    output_ = media_->Scratch().File(std::string("loop-") + clip + ".raw");
    sound::AudioDriverScope driver("disk", output_);
    Host host;
    host->SendCommand("SetInitStatus", "{\"loopCount\":1}");
    host->PlayFile(1, Open(clip).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    const auto opened = host.recorder->EventsNamed("opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].text.find(std::string("\"sound\":{\"codec\":\"") + codec +
                                  "\",\"channels\":2,\"rate\":48000,\"playing\":true,\"driver\":\"disk\""),
              std::string::npos)
        << opened[0].text;
    EXPECT_TRUE(host.recorder->EventsNamed("warning").empty());
    ASSERT_TRUE(host.StopAndRelease());

    const sound::Pcm pcm = Written(host);
    ASSERT_EQ(pcm.rate, 48000);
    ASSERT_EQ(pcm.channels, 2);
    // Both rounds whole, and the second straight after the first: the end
    // of the first is not cut off, its encoder's padding is not heard, the
    // start of the second decodes as the first's did (a start decoded
    // without the frame before it comes out faded), and the device never
    // waits for it. The tone's period divides a round, so the two meet
    // without a step.
    const auto runs = sound::SoundRuns(pcm, kSilence, 48);
    std::string where;
    for (std::size_t i = 1; i < runs.size(); ++i)
      where += " " + std::to_string(runs[i].first - runs[i - 1].second) + " frames at " +
               std::to_string(runs[i - 1].second);
    ASSERT_EQ(runs.size(), 1u) << "gaps of a millisecond or more:" << where;
    EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first) / pcm.rate, 3.0, 0.002);
    EXPECT_LT(SteepestStep(pcm, runs[0]), kToneStep * 1.5) << "a click";
    constexpr std::size_t kRound = 72000;
    for (const std::size_t round : {runs[0].first, runs[0].first + kRound}) {
      SCOPED_TRACE("round from frame " + std::to_string(round));
      EXPECT_NEAR(sound::FrequencyHz(pcm, round + 24000, 24000), 1000.0, 2.0);
      EXPECT_NEAR(sound::Rms(pcm, round + 24000, 24000), kToneRms, kToneRms * 0.03);
    }
    // The second round is the first again to the sample: a join a few
    // samples off shifts the tone's phase (and clicks) where no step shows.
    int apart = 0;
    for (std::size_t f = runs[0].first + 24000; f < runs[0].first + 48000; ++f)
      apart = std::max(apart, std::abs(pcm.At(f) - pcm.At(f + kRound)));
    EXPECT_LT(apart, 64) << "the rounds differ";
  }
}

// A loop taken back near the end: the clip ends there, and the start that
// was to follow it is not heard.
TEST_F(PlayerAppSound, ALoopTakenBackAtTheEndEndsTheSound) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->SendCommand("SetInitStatus", "{\"loopCount\":1}");
  host->PlayFile(1, Open("short-tone.mp4").c_str());
  // 1.4 s in: all of the sound is read by now (it is read ahead of the
  // picture), so the next round's start is queued after its end.
  ASSERT_TRUE(host.recorder->WaitForFrames(35));
  host->Pause();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
  host->SetLoopCount(0);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("loopcount"));
  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  EXPECT_TRUE(host.recorder->EventsNamed("looped").empty());
  ASSERT_TRUE(host.StopAndRelease());
  const sound::Pcm pcm = Written(host);
  ASSERT_EQ(pcm.rate, 48000);
  EXPECT_NEAR(SoundSeconds(pcm), 1.5, 0.002);
}

TEST_F(PlayerAppSound, SetVolumeHalvesTheLevel) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->PlayFile(1, Open("tone.mp4").c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(20));
  host->SetVolume(0.5f);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("volume"));
  ASSERT_TRUE(host.recorder->WaitForStatus());
  ASSERT_TRUE(host.StopAndRelease());
  const sound::Pcm pcm = Written(host);
  const auto runs = sound::SoundRuns(pcm, kSilence, 4800);
  ASSERT_EQ(runs.size(), 1u);
  // 100 ms windows: the level before the change, after it, and no step
  // between them larger than a ramp's (a click).
  std::vector<double> levels;
  for (std::size_t at = runs[0].first + 4800; at + 4800 < runs[0].second - 4800; at += 4800)
    levels.push_back(sound::Rms(pcm, at, 4800));
  ASSERT_GE(levels.size(), 20u);
  EXPECT_NEAR(levels.front(), kToneRms, kToneRms * 0.03);
  EXPECT_NEAR(levels.back() / levels.front(), 0.5, 0.01);
  std::size_t changing = 0;
  for (double level : levels) changing += level < levels.front() * 0.98 && level > levels.back() * 1.02 ? 1 : 0;
  EXPECT_LE(changing, 1u) << "the ramp is short";
  // No sample jumps: the largest step between neighbours stays near the
  // tone's own (AAC adds a little); a change at once would step by up to
  // half the tone's peak.
  EXPECT_LT(SteepestStep(pcm, runs[0]), kToneStep * 1.5) << "a click";
}

// The initial volume holds from the first sample: no burst at full level
// ramping down to it.
TEST_F(PlayerAppSound, StartsAtTheInitialVolumeFromTheFirstSample) {
  for (const char* volume : {"0", "0.25"}) {
    SCOPED_TRACE(volume);
    output_ = media_->Scratch().File(std::string("initial-volume-") + volume + ".raw");
    sound::AudioDriverScope driver("disk", output_);
    Host host;
    host->SendCommand("SetInitStatus", (std::string("{\"volume\":") + volume + "}").c_str());
    host->PlayFile(1, Open("short-tone.mp4").c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    ASSERT_TRUE(host.StopAndRelease());
    const sound::Pcm pcm = Written(host);
    ASSERT_GT(pcm.Frames(), static_cast<std::size_t>(pcm.rate)) << "the driver wrote no sound";
    if (std::string(volume) == "0") {
      const auto loud = std::find_if(pcm.samples.begin(), pcm.samples.end(), [](std::int16_t s) { return s != 0; });
      EXPECT_EQ(loud, pcm.samples.end()) << "sound at frame " << (loud - pcm.samples.begin()) / pcm.channels;
      continue;
    }
    const auto runs = sound::SoundRuns(pcm, kSilence / 4, 4800);
    ASSERT_EQ(runs.size(), 1u);
    // No sample of the first 100 ms above a quarter of the tone's peak
    // (AAC adds a little), and the level after it is a quarter.
    int peak = 0;
    for (std::size_t f = runs[0].first; f < runs[0].first + 4800; ++f) peak = std::max(peak, std::abs(pcm.At(f)));
    EXPECT_LT(peak, 32767 * 0.25 * 0.25 * 1.15);
    EXPECT_NEAR(sound::Rms(pcm, runs[0].first + 4800, 24000), kToneRms * 0.25, kToneRms * 0.25 * 0.03);
  }
}

TEST_F(PlayerAppSound, PauseStopsTheSamplesAndResumeRestartsThem) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->PlayFile(1, Open("tone.mp4").c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(20));
  host->Pause();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
  platform::SleepMs(200);  // what the device had taken is written
  // Sizes only while it plays: on Windows the driver shares its file with
  // no reader until it closes it.
  const std::size_t atPause = FileSize(output_);
  ASSERT_GT(atPause, 0u) << "the driver wrote nothing before the pause";
  platform::SleepMs(600);
  const std::size_t afterPause = FileSize(output_);
  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  ASSERT_TRUE(host.StopAndRelease());
  const std::string written = media::ReadFile(output_);
  ASSERT_GE(written.size(), afterPause);
  const std::string whilePaused = written.substr(atPause, afterPause - atPause);
  EXPECT_EQ(whilePaused.find_first_not_of('\0'), std::string::npos) << "sound while paused";
  const sound::Pcm pcm = Written(host);
  // The tone goes on after the pause where it stopped: all of it is there.
  const auto runs = sound::SoundRuns(pcm, kSilence, 4800);
  ASSERT_GE(runs.size(), 1u);
  EXPECT_GT(runs.back().second * pcm.channels * 2, atPause) << "no sound after Resume";
  EXPECT_NEAR(SoundSeconds(pcm), 3.0, 0.05);
  // It fades out at the pause and in at the resume: cut, it would click,
  // its last and first millisecond at the tone's full level.
  ASSERT_EQ(runs.size(), 2u);
  const std::size_t ms = static_cast<std::size_t>(pcm.rate) / 1000;
  EXPECT_LT(sound::Rms(pcm, runs[0].second - ms, ms), kToneRms / 4) << "cut at the pause";
  EXPECT_LT(sound::Rms(pcm, runs[1].first, ms), kToneRms / 4) << "cut at the resume";
}

// Stop in the middle of a clip with sound, playing or paused: the session
// ends (the callback's Release comes, no status), and the player process
// has gone with it rather than playing out what it had queued.
TEST_F(PlayerAppSound, StopAndReleaseMidClipEndTheSessionAndThePlayerProcess) {
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    sound::AudioDriverScope driver("disk", output_);
    Host host;
    host->PlayFile(1, Open("tone.mp4").c_str());
    ASSERT_TRUE(host.recorder->WaitForFrames(10));
    if (paused) {
      host->Pause();
      ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
    }
    const auto opened = host.recorder->EventsNamed("opened");
    ASSERT_FALSE(opened.empty());
    const auto pid = static_cast<std::uint32_t>(opened[0].Number("pid"));
    ASSERT_TRUE(host.StopAndRelease());
    EXPECT_TRUE(host.recorder->Statuses().empty());
    EXPECT_TRUE(support::WaitProcessGone(pid, support::kWaitMs)) << "player " << pid;
  }
}

// Stepping through frames is silent, and the sound then goes on from the
// frame the steps reached: what they passed over is never heard.
TEST_F(PlayerAppSound, StepsAreSilentAndTheSoundGoesOnFromTheirFrame) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->PlayFile(1, Open("tone.mp4").c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(10));
  host->Pause();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
  platform::SleepMs(200);  // what the device had taken is written
  const std::size_t atPause = FileSize(output_);
  ASSERT_GT(atPause, 0u) << "the driver wrote nothing before the pause";
  for (int i = 0; i < 15; ++i) host->SendCommand("StepFrame", "");  // 0.6 s at 25 fps
  ASSERT_TRUE(host.recorder->WaitForTextEvent("stepped", 15));
  platform::SleepMs(200);
  const std::size_t afterSteps = FileSize(output_);
  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  ASSERT_TRUE(host.StopAndRelease());
  const std::string written = media::ReadFile(output_);
  ASSERT_GE(written.size(), afterSteps);
  EXPECT_EQ(written.substr(atPause, afterSteps - atPause).find_first_not_of('\0'), std::string::npos)
      << "sound while stepping";
  const auto stepped = host.recorder->EventsNamed("stepped");
  const double skipped = stepped.back().Number("position") - host.recorder->EventsNamed("paused")[0].Number("position");
  EXPECT_NEAR(skipped, 0.6, 0.002);
  EXPECT_NEAR(SoundSeconds(Written(host)), 3.0 - skipped, 0.08);
}

// A seek acts on the sound too: what lies between the position and the
// target is never heard, and the sound goes on from the target, all of it,
// without a click.
TEST_F(PlayerAppSound, SeekSkipsTheSoundUpToTheTarget) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->PlayFile(1, Open("two-tones.mp4").c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(10));
  host->Seek(2.0f);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  ASSERT_TRUE(host.StopAndRelease());
  const sound::Pcm pcm = Written(host);
  ASSERT_GT(pcm.rate, 0);
  const ToneSeconds tones = TwoToneSeconds(pcm);
  EXPECT_NEAR(tones.high, 1.0, 0.15) << "the sound from the target on";
  EXPECT_GT(tones.low, 0.0) << "the sound before the seek";
  EXPECT_LT(tones.low, 1.5) << "the first tone played on past the seek";
  // The first tone fades out and the second in, where a cut clicks (the
  // second tone's own largest step is twice the first's).
  EXPECT_LT(SteepestStep(pcm, {0, pcm.Frames()}), kToneStep * 2 * 1.5) << "a click at the seek";
}

// A seek back to the start, after the sound's start has been decoded,
// plays the sound again as the open did: all of it (Matroska drops blocks
// before the picture's key frame, here Opus's first 20 ms, which starts
// before the picture), from its first sample, not what a decoder gives
// before its start (Opus's pre-skip, 6.5 ms of near silence that would put
// the sound late).
TEST_F(PlayerAppSound, ASeekToTheStartPlaysTheSoundFromItsFirstSample) {
  for (const char* clip : {"short-tone.webm", "short-tone.mkv", "short-tone.m4a"}) {
    SCOPED_TRACE(clip);
    output_ = media_->Scratch().File(std::string("seek-start-") + clip + ".raw");
    sound::AudioDriverScope driver("disk", output_);
    Host host;
    host->SendCommand("SetInitStatus", "{\"paused\":true}");
    host->PlayFile(1, Open(clip).c_str());
    ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
    host->Seek(0.0f);
    ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
    host->Resume();
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    ASSERT_TRUE(host.StopAndRelease());

    const sound::Pcm pcm = Written(host);
    ASSERT_EQ(pcm.rate, 48000);
    const auto runs = sound::SoundRuns(pcm, kSilence, 48);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first) / pcm.rate, 1.5, 0.002);
    // Before the tone, only the device's silence (0); the tone's own first
    // sample or two lie below the threshold.
    std::size_t quiet = 0;
    for (std::size_t f = 0; f < runs[0].first; ++f) quiet += pcm.At(f) != 0 || pcm.At(f, 1) != 0;
    EXPECT_LE(quiet, 2u) << "samples of sound before the tone";
  }
}

// Where sound and picture differ, both play whole, the sound by its clock
// and every frame in its time:
// - sound that starts after the picture waits for its time (heard as soon
//   as it was read ahead, it pulled the picture's clock ahead, which then
//   left out the frames between);
// - sound at a low rate plays as at 48 kHz: the device's buffer is sized
//   in time (8 KiB at 8 kHz, half a second, was more than the sound read
//   ahead, and every buffer ended in silence);
// - sound that goes on after the picture has ended plays to its end, the
//   last picture staying (read on past what the sound's queue holds, for
//   the picture's end), and so where the picture pauses a while.
TEST_F(PlayerAppSound, SoundAndPictureOfDifferentLengthsAndRatesPlayWhole) {
  const struct {
    const char* clip;
    int rate;
    double frames;
    double gap;     // the longest between two of its frames
    double length;  // of the clip
    double sound;   // in all its rounds
    int loops;
  } cases[] = {{"sound-comes-later.mp4", 48000, 50, 0.04, 2.0, 1.0, 0},
               {"tone-8k.mp4", 8000, 50, 0.04, 2.0, 2.0, 0},
               {"picture-ends-first.mp4", 48000, 13, 0.04, 5.0, 5.0, 0},
               {"picture-pauses.mkv", 48000, 25, 4.52, 5.5, 5.5, 0},
               // Rounds within a second of each other: the end of one is not
               // the clock of the next one's frames.
               {"one-second.mp4", 48000, 125, 0.04, 1.0, 5.0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    Host host;
    if (c.loops > 0) host->SendCommand("SetInitStatus", ("{\"loopCount\":" + std::to_string(c.loops) + "}").c_str());
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(host, c.clip, std::string("whole-") + c.clip));
    // A loaded machine may make the player late, and drop a frame or two.
    for (const auto& warning : host.recorder->EventsNamed("warning"))
      if (warning.String("message").find("the picture is late") == std::string::npos) ADD_FAILURE() << warning.text;
    const auto opened = host.recorder->EventsNamed("opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_LE(sound::SoundMember(opened[0].text, "bufferFrames"), c.rate / 10) << opened[0].text;
    const auto progress = host.recorder->EventsNamed("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Number("frames") + progress.back().Number("dropped"), c.frames) << progress.back().text;
    EXPECT_NEAR(progress.back().Number("position"), c.length, 0.05) << progress.back().text;
    // No stretch of frames left out: sound heard early pulled the picture's
    // clock ahead by the 0.3 s it is read ahead.
    const auto frames = host.recorder->Frames();
    for (std::size_t i = 1; i < frames.size(); ++i) {
      ASSERT_TRUE(frames[i].hasInfo);
      EXPECT_LT(static_cast<double>(frames[i].info.presentationUs - frames[i - 1].info.presentationUs) / 1e6,
                c.gap + 0.16)
          << "frames left out after " << frames[i - 1].info.presentationUs << " us";
    }
    const sound::Pcm pcm = Written(host);
    ASSERT_EQ(pcm.rate, c.rate);
    const auto runs = sound::SoundRuns(pcm, kSilence, static_cast<std::size_t>(c.rate / 1000));
    ASSERT_EQ(runs.size(), 1u) << "gaps of a millisecond or more";
    EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first) / pcm.rate, c.sound, 0.01);
  }
}

// A stream joined between its key frames starts at the next one, its sound
// with it: the sound before goes (heard, it put the picture seconds ahead
// of it, and a live stream then read on for sound the picture had passed).
TEST_F(PlayerAppSound, AStreamJoinedBetweenKeyFramesStartsSoundAndPictureTogether) {
  Host host;
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(host, "joined-sound.ts", "joined-sound"));
  const auto progress = host.recorder->EventsNamed("progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Number("frames") + progress.back().Number("dropped"), 50.0) << progress.back().text;
  const sound::Pcm pcm = Written(host);
  ASSERT_EQ(pcm.rate, 48000);
  const auto runs = sound::SoundRuns(pcm, kSilence, 48);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first) / pcm.rate, 2.0, 0.05) << "the picture's 2 s";
}

// Without sound to play, the picture plays on its own clock and says so
// once, a refresh included.
TEST_F(PlayerAppSound, WithoutSoundThePicturePlaysWithOneWarning) {
  const struct {
    const char* clip;
    const char* driver;
    const char* warning;
    bool stream;
  } cases[] = {
      {"tone.mp4", "ozq-no-such-driver", "no audio device", true},
      {"silent.mp4", "disk", "no sound stream", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    sound::AudioDriverScope driver(c.driver, output_);
    Host host;
    host->PlayFile(1, Open(c.clip).c_str());
    ASSERT_TRUE(host.recorder->WaitForFrames(10));
    host->Refresh();
    ASSERT_TRUE(host.recorder->WaitForTextEvent("opened", 2));
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    EXPECT_GE(host.recorder->FrameCount(), 20u);
    const auto opened = host.recorder->EventsNamed("opened")[0].text;
    if (c.stream)
      EXPECT_NE(opened.find("\"sound\":{\"codec\":\"aac\",\"channels\":2,\"rate\":48000,\"playing\":false}"),
                std::string::npos)
          << opened;
    else
      EXPECT_NE(opened.find("\"sound\":null"), std::string::npos) << opened;
    const auto warnings = host.recorder->EventsNamed("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].String("message").find(c.warning), std::string::npos) << warnings[0].text;
  }
}

// A file of sound alone plays it, paced by the sound, to its end: no frame,
// "video" null, all of the tone in the driver's file, and nothing to warn
// of (MP3 and Opus start and end with samples that the decoder trims).
TEST_F(PlayerAppSound, SoundAlonePlaysToTheEndWithoutFrames) {
  const struct {
    const char* clip;
    const char* codec;
    double level;  // of the tone, as FFmpeg's own tool decodes it
  } cases[] = {{"tone.m4a", "aac", 1.0},
               {"tone.wav", "pcm_s16le", 1.0},
               {"cover.mp3", "mp3", 0.97},
               {"tone-opus.webm", "opus", 1.0},
               {"tone-mp2.ts", "mp2", 1.0},
               {"tone-latm.ts", "aac_latm", 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    Host host;
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(host, c.clip, std::string("alone-") + c.clip));
    EXPECT_EQ(host.recorder->FrameCount(), 0u);
    const auto opened = host.recorder->EventsNamed("opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].text.find("\"video\":null"), std::string::npos) << opened[0].text;
    EXPECT_NE(opened[0].text.find(std::string("\"sound\":{\"codec\":\"") + c.codec + "\",\"channels\":2,"
                                  "\"rate\":48000,\"playing\":true,\"driver\":\"disk\""),
              std::string::npos)
        << opened[0].text;
    for (const auto& warning : host.recorder->EventsNamed("warning")) ADD_FAILURE() << warning.text;
    const auto progress = host.recorder->EventsNamed("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Number("frames"), 0) << progress.back().text;
    EXPECT_NEAR(progress.back().Number("position"), 2.0, 0.1) << progress.back().text;

    const sound::Pcm pcm = Written(host);
    ASSERT_EQ(pcm.rate, 48000);
    // MP3 pads its ends a little more than AAC.
    EXPECT_NEAR(SoundSeconds(pcm), 2.0, 0.06);
    const auto runs = sound::SoundRuns(pcm, kSilence, 4800);
    ASSERT_EQ(runs.size(), 1u) << "the sound without gaps";
    EXPECT_NEAR(sound::FrequencyHz(pcm, runs[0].first + 24000, 24000), 1000.0, 2.0);
    EXPECT_NEAR(sound::Rms(pcm, runs[0].first + 24000, 24000), kToneRms * c.level, kToneRms * 0.03);
  }
}

// Without a device to play it, or fast, sound alone still goes through to
// its end, by its time stamps (fast: as fast as it reads); pause, seek and
// loops act on it as on a picture.
TEST_F(PlayerAppSound, SoundAloneWithoutADeviceFollowsItsTimeStamps) {
  const struct {
    const char* driver;
    const char* initial;
    const char* warning;  // null: none
  } cases[] = {
      {"ozq-no-such-driver", "{\"loopCount\":1}", "its time stamps pace"},
      // Fast, the clip could end before a Pause arrives: it starts paused.
      {"dummy", "{\"loopCount\":1,\"fast\":true,\"paused\":true}", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.initial);
    sound::AudioDriverScope driver(c.driver, output_);
    Host host;
    host->SendCommand("SetInitStatus", c.initial);
    host->PlayFile(1, Open("tone.m4a").c_str());
    ASSERT_TRUE(host.recorder->WaitForTextEvent("opened"));
    if (std::string(c.initial).find("paused") == std::string::npos) host->Pause();
    ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
    host->Seek(1.5f);
    ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
    EXPECT_NEAR(host.recorder->EventsNamed("seeked")[0].Number("position"), 1.5, 0.03);
    host->Resume();
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    EXPECT_EQ(host.recorder->EventsNamed("looped").size(), 1u);
    EXPECT_EQ(host.recorder->FrameCount(), 0u);
    const auto progress = host.recorder->EventsNamed("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_NEAR(progress.back().Number("position"), 2.0, 0.1) << progress.back().text;
    const auto warnings = host.recorder->EventsNamed("warning");
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty()) << warnings[0].text;
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].String("message").find(c.warning), std::string::npos) << warnings[0].text;
    }
  }
}

// A seek in sound alone: the sound between is never heard, all after it is.
TEST_F(PlayerAppSound, SoundAloneSeekSkipsToTheTarget) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->PlayFile(1, Open("two-tones.m4a").c_str());
  ASSERT_TRUE(host.recorder->WaitForTextEvent("progress", 2));
  host->Seek(2.0f);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
  host->SendCommand("StepFrame", "");  // nothing to step through: answered
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  ASSERT_TRUE(host.StopAndRelease());
  const auto warnings = host.recorder->EventsNamed("warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].String("message").find("StepFrame"), std::string::npos) << warnings[0].text;
  const sound::Pcm pcm = Written(host);
  ASSERT_GT(pcm.rate, 0);
  const ToneSeconds tones = TwoToneSeconds(pcm);
  EXPECT_NEAR(tones.high, 1.0, 0.15) << "the sound from the target on";
  EXPECT_GT(tones.low, 0.0) << "the sound before the seek";
  EXPECT_LT(tones.low, 1.8) << "the first tone played on past the seek";
}

// Started part way, sound alone is heard from its first sample: a decoder
// that starts at the target has nothing to build its first frames on (an
// MP3's bit reservoir) and gives silence for them.
TEST_F(PlayerAppSound, SoundAloneStartedPartWayIsHeardFromItsFirstSample) {
  for (const char* clip : {"cover.mp3", "tone.m4a", "tone-opus.webm", "tone-mp2.ts"}) {
    SCOPED_TRACE(clip);
    Host host;
    host->SendCommand("SetInitStatus", R"({"position": 1.3})");
    PlayToTheEnd(host, clip, std::string("part-way-") + clip);
    const sound::Pcm pcm = Written(host);
    ASSERT_GT(pcm.rate, 0);
    // One run, all of the 0.7 s after the start (an encoder's padding may
    // end it a little later).
    const auto runs = sound::SoundRuns(pcm, kSilence, 64);
    ASSERT_EQ(runs.size(), 1u);
    const double seconds = static_cast<double>(runs[0].second - runs[0].first) / pcm.rate;
    EXPECT_GE(seconds, 0.697);
    EXPECT_LE(seconds, 0.72);
  }
}

// A file that ends well before the length it states (a download cut half
// way) plays what it has and says, once, before the end, where it ends;
// one that ends where it says gets no such word.
TEST_F(PlayerAppSound, AFileCutShortSaysWhereItEnds) {
  const struct {
    const char* clip;
    const char* driver;
    const char* initial;
    double endsAt;  // 0: no such warning
  } cases[] = {
      {"half-tone.mp4", "disk", "{}", 2.0},  // picture and sound both end early
      {"half-tone.mp4", "dummy", "{\"fast\":true}", 2.0},  // the picture alone is read
      {"half-tone.m4a", "disk", "{}", 2.0},
      {"tone.mp4", "disk", "{\"fast\":true}", 0},
      {"tone.m4a", "disk", "{}", 0},
      {"quiet-start.mp3", "dummy", "{\"fast\":true}", 0},  // its length is a guess
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " " + c.driver + " " + c.initial);
    sound::AudioDriverScope driver(c.driver, output_);
    Host host;
    host->SendCommand("SetInitStatus", c.initial);
    host->PlayFile(1, Open(c.clip).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    std::vector<std::string> said;
    for (const auto& w : host.recorder->EventsNamed("warning"))
      if (w.String("message").find("the file ends at") != std::string::npos) said.push_back(w.String("message"));
    if (c.endsAt == 0) {
      EXPECT_TRUE(said.empty()) << said[0];
      continue;
    }
    ASSERT_EQ(said.size(), 1u);
    double at = 0, stated = 0;
    ASSERT_EQ(std::sscanf(said[0].c_str(), "the file ends at %lf s of its stated %lf s", &at, &stated), 2) << said[0];
    EXPECT_NEAR(at, c.endsAt, 0.3) << said[0];
    EXPECT_NEAR(stated, 4.0, 0.1) << said[0];
    // Before the status.
    const auto events = host.recorder->Events();
    const auto warning = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
      return e.find("the file ends at") != std::string::npos;
    });
    const auto status = std::find(events.begin(), events.end(), "status:1");
    EXPECT_LT(warning - events.begin(), status - events.begin());
  }
}

// Neither a picture nor a sound to decode is the one "no-video".
TEST_F(PlayerAppSound, NeitherPictureNorSoundIsNoVideo) {
  Host host;
  host->PlayFile(1, Open("words.mkv").c_str());
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusNoVideo});
  const auto errors = host.recorder->EventsNamed("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].String("message").find("neither picture nor sound"), std::string::npos) << errors[0].text;
  EXPECT_EQ(host.recorder->FrameCount(), 0u);
}

// The broadcast tolerance: sound at most 40 ms early and 60 ms late, on
// every round of a loop as on the first.
TEST_F(PlayerAppSound, FlashesAndBeepsReachHostAndDriverTogether) {
  struct Case {
    const char* clip;
    int loops;
  };
  for (const Case& c : {Case{"lipsync.mp4", 0}, Case{"lipsync-short.mp4", 4}}) {
    const sound::LipSync sync = sound::MeasureLipSync(support::LoadFactory("../../bin"), media_->File(c.clip),
                                                      media_->Scratch().Path(), c.loops);
    ASSERT_TRUE(sync.error.empty()) << c.clip << ": " << sync.error;
    EXPECT_GE(sync.offsetsMs.size(), c.loops > 0 ? static_cast<std::size_t>(c.loops) + 1 : 3u) << c.clip;
    for (double offset : sync.offsetsMs) {
      EXPECT_GE(offset, -40.0) << c.clip;
      EXPECT_LE(offset, 60.0) << c.clip;
    }
    std::string figures;
    for (double offset : sync.offsetsMs) figures += " " + std::to_string(static_cast<int>(std::lround(offset)));
    std::printf("lip sync of %s, beep after flash, ms:%s\n", c.clip, figures.c_str());
  }
}

}  // namespace
