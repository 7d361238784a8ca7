// The reference player's sound (Linux builds, FFmpeg and SDL): clips that
// ffmpeg makes at run time, played through SDL's disk audio driver, whose
// file the tests read back; and lip sync measured from outside the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "MediaTools.h"
#include "ReferenceHost.h"
#include "SoundTools.h"
#include "platform/Thread.h"
#include "playerapp/PlayerStatus.h"
#include "tests/support/Harness.h"

using Host = ReferenceHost;

namespace {

constexpr std::uint32_t kEncodeMs = 120000;
constexpr int kSilence = 200;  // a sample above this is sound

class PlayerAppSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OZQ_WITH_FFMPEG || support::IsWindows() || !media::FileExists(media::kFfmpeg)) return;
    dir_ = new media::TempDir("playerapp-sound");
    // H.264 with AAC at 48 kHz, the sound given by an aevalsrc expression
    // (one per channel, "|" between them).
    const auto clip = [](const std::string& file, double seconds, const std::string& sound) {
      const std::string length = std::to_string(seconds);
      return media::Run(media::kFfmpeg,
                        media::Quiet() + " -f lavfi -i color=c=blue:s=160x90:r=25:d=" + length +
                            " -f lavfi -i aevalsrc=" + sound + ":s=48000:d=" + length +
                            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 192k " +
                            dir_->File(file),
                        kEncodeMs) == 0;
    };
    // 1 kHz at a quarter of full scale, stereo.
    const std::string tone = "0.25*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t)";
    made_ = clip("tone.mp4", 3.0, tone) && clip("short-tone.mp4", 1.5, tone) &&
            // 1 kHz for two seconds, then 2 kHz for one, mono.
            clip("two-tones.mp4", 3.0, "0.25*sin(2*PI*if(lt(t\\,2)\\,1000\\,2000)*t)") &&
            media::Run(media::kFfmpeg,
                       media::Quiet() + " -f lavfi -i color=c=red:s=160x90:r=25:d=1 -pix_fmt yuv420p"
                                        " -c:v libx264 -preset ultrafast " + dir_->File("silent.mp4"),
                       kEncodeMs) == 0 &&
            sound::MakeLipSyncClip(dir_->File("lipsync.mp4"), 5.0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!OZQ_WITH_FFMPEG) GTEST_SKIP() << "the player is built without FFmpeg (OZQ_WITH_FFMPEG=OFF)";
    if (support::IsWindows()) GTEST_SKIP() << "the clips are made with the Linux ffmpeg, which the Windows tests do not start yet";
    ASSERT_TRUE(made_) << "ffmpeg could not make the test media";
    static int run = 0;
    output_ = dir_->File("driver-" + std::to_string(++run) + ".raw");
  }
  static std::string Open(const std::string& clip) { return PathDocument(dir_->File(clip)); }
  // The samples the disk driver wrote, in the format the "opened" event
  // names.
  sound::Pcm Written(Host& host) {
    const auto opened = host.recorder->EventsNamed("opened");
    if (opened.empty()) return {};
    const std::string& event = opened[0].text;
    return sound::ReadPcm(output_, sound::SoundMember(event, "outputRate"),
                          sound::SoundMember(event, "outputChannels"));
  }
  // Seconds of sound in the file.
  static double SoundSeconds(const sound::Pcm& pcm) {
    double frames = 0;
    for (const auto& run : sound::SoundRuns(pcm, kSilence, 64)) frames += static_cast<double>(run.second - run.first);
    return pcm.rate > 0 ? frames / pcm.rate : 0.0;
  }

  static media::TempDir* dir_;
  static bool made_;
  std::string output_;
};

media::TempDir* PlayerAppSound::dir_ = nullptr;
bool PlayerAppSound::made_ = true;

// The tone's level, full scale 32767: a quarter.
constexpr double kToneRms = 32767 * 0.25 / 1.41421356;

TEST_F(PlayerAppSound, PlaysTheToneOfAClipOnEveryLoop) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->SendCommand("SetInitStatus", "{\"loopCount\":1}");
  host->PlayFile(1, Open("short-tone.mp4").c_str());
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  const auto opened = host.recorder->EventsNamed("opened");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].text.find("\"sound\":{\"codec\":\"aac\",\"channels\":2,\"rate\":48000,\"playing\":true,"
                                "\"driver\":\"disk\""),
            std::string::npos)
      << opened[0].text;
  EXPECT_TRUE(host.recorder->EventsNamed("warning").empty());
  ASSERT_TRUE(host.StopAndRelease());

  const sound::Pcm pcm = Written(host);
  ASSERT_EQ(pcm.rate, 48000);
  ASSERT_EQ(pcm.channels, 2);
  // Both rounds, nothing lost at the loop or the end (an AAC frame of
  // slack each way).
  EXPECT_NEAR(SoundSeconds(pcm), 3.0, 0.05);
  const auto runs = sound::SoundRuns(pcm, kSilence, 4800);
  ASSERT_FALSE(runs.empty());
  const std::size_t middle = (runs.front().first + runs.front().second) / 2;
  EXPECT_NEAR(sound::FrequencyHz(pcm, middle, 24000), 1000.0, 2.0);
  EXPECT_NEAR(sound::Rms(pcm, middle, 24000), kToneRms, kToneRms * 0.03);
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
  int steepest = 0;
  for (std::size_t f = runs[0].first + 1; f < runs[0].second; ++f)
    steepest = std::max(steepest, std::abs(pcm.At(f) - pcm.At(f - 1)));
  EXPECT_LT(steepest, 32767 * 0.25 * 2 * 3.1416 * 1000 / 48000 * 1.5) << "a click";
}

TEST_F(PlayerAppSound, PauseStopsTheSamplesAndResumeRestartsThem) {
  sound::AudioDriverScope driver("disk", output_);
  Host host;
  host->PlayFile(1, Open("tone.mp4").c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(20));
  host->Pause();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
  platform::SleepMs(200);  // what the device had taken is written
  const std::size_t atPause = media::ReadFile(output_).size();
  platform::SleepMs(600);
  const std::string whilePaused = media::ReadFile(output_).substr(atPause);
  EXPECT_EQ(whilePaused.find_first_not_of('\0'), std::string::npos) << "sound while paused";
  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  ASSERT_TRUE(host.StopAndRelease());
  const sound::Pcm pcm = Written(host);
  // The tone goes on after the pause where it stopped: all of it is there.
  const auto runs = sound::SoundRuns(pcm, kSilence, 4800);
  ASSERT_GE(runs.size(), 1u);
  EXPECT_GT(runs.back().second * pcm.channels * 2, atPause) << "no sound after Resume";
  EXPECT_NEAR(SoundSeconds(pcm), 3.0, 0.05);
}

// A seek acts on the sound too: what lies between the position and the
// target is never heard, and the sound goes on from the target, all of it.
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
  // Seconds of each tone, in 50 ms windows (a window across the change is
  // neither).
  const std::size_t window = static_cast<std::size_t>(pcm.rate) / 20;
  double low = 0, high = 0;
  for (const auto& run : sound::SoundRuns(pcm, kSilence, 64)) {
    for (std::size_t at = run.first; at + window <= run.second; at += window) {
      const double hz = sound::FrequencyHz(pcm, at, window);
      if (std::abs(hz - 1000.0) < 50.0) low += 0.05;
      if (std::abs(hz - 2000.0) < 50.0) high += 0.05;
    }
  }
  EXPECT_NEAR(high, 1.0, 0.15) << "the sound from the target on";
  EXPECT_GT(low, 0.0) << "the sound before the seek";
  EXPECT_LT(low, 1.5) << "the first tone played on past the seek";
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

// The broadcast tolerance: sound at most 40 ms early and 60 ms late.
TEST_F(PlayerAppSound, FlashesAndBeepsReachHostAndDriverTogether) {
  const sound::LipSync sync =
      sound::MeasureLipSync(support::LoadFactory("../../bin"), dir_->File("lipsync.mp4"), dir_->Path());
  ASSERT_TRUE(sync.error.empty()) << sync.error;
  EXPECT_GE(sync.offsetsMs.size(), 3u);
  for (double offset : sync.offsetsMs) {
    EXPECT_GE(offset, -40.0);
    EXPECT_LE(offset, 60.0);
  }
  std::string figures;
  for (double offset : sync.offsetsMs) figures += " " + std::to_string(static_cast<int>(std::lround(offset)));
  std::printf("lip sync, beep after flash, ms:%s\n", figures.c_str());
}

}  // namespace
