// The real player process showing the picture as meant and in time, and
// saying honestly how a source failed: late frames dropped and counted (any
// build), and on builds that decode with FFmpeg, clips from MediaRecipes:
// colours by the stream's matrix against FFmpeg's own conversion, turned
// and anamorphic pictures, damaged files against the frames FFmpeg's tool
// decodes, exact seeks in every container; and, where the tests can start
// nginx and ffmpeg, a killed HLS server and a killed RTMP publisher on
// loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MediaRecipes.h"
#include "MediaSuite.h"
#include "MediaTools.h"
#include "ReferenceHost.h"

#include "platform/Thread.h"
#include "playerapp/PatternSource.h"
#include "playerapp/PlayerStatus.h"
#include "tests/support/Harness.h"
#include "tests/support/Wait.h"

using Host = ReferenceHost;

namespace {

constexpr std::uint32_t kEncodeMs = 120000;


bool HasWarning(Host& host, const std::string& part) {
  for (const support::TextEvent& e : host.recorder->EventsNamed("warning"))
    if (e.String("message").find(part) != std::string::npos) return true;
  return false;
}

// Waits, bounded, for a warning that holds `part`.
bool WaitWarning(Host& host, const std::string& part, std::uint32_t timeoutMs) {
  return support::WaitUntil([&] { return HasWarning(host, part); }, timeoutMs, 20);
}

TEST(PlayerAppPicture, LateFramesAreDroppedAndCountedInProgress) {
  // An 8K pattern is drawn and scaled to fit the block for every frame,
  // slower than 60 a second: frames fall behind and are dropped.
  Host host;
  host->PlayVideoUrl("pattern:7680x4320@60,d=1");
  ASSERT_TRUE(host.recorder->WaitForStatus(60000));
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  const auto progress = host.recorder->EventsNamed("progress");
  ASSERT_FALSE(progress.empty());
  const support::TextEvent last = progress.back();
  // Every frame is either shown or counted, and the count comes before the
  // end.
  EXPECT_EQ(last.Number("frames") + last.Number("dropped"), 60) << last.text;
  EXPECT_GT(last.Number("dropped"), 0) << last.text;
  EXPECT_TRUE(HasWarning(host, "late")) << "the host is told once that frames go";
  EXPECT_EQ(host.recorder->EventsNamed("warning").size(), 1u);
  EXPECT_LE(host.recorder->FrameCount(), static_cast<std::size_t>(last.Number("frames")));
  std::int64_t previous = -1;
  for (const auto& f : host.recorder->Frames()) {
    EXPECT_GT(f.patternIndex, previous) << "in order, none twice";
    previous = f.patternIndex;
  }
}

struct Colour {
  int b, g, r;
};

std::string Bgr(const unsigned char* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// Within `tolerance` in each of B, G, R.
::testing::AssertionResult Close(const unsigned char* got, const unsigned char* want, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "BGR " << Bgr(got) << ", FFmpeg's " << Bgr(want);
  return ::testing::AssertionSuccess();
}

// Media shared by the cases, made once.
class PlayerAppPictureMedia : public media::MediaSuite<media::PlayerAppPictureRecipe> {
 protected:
  // ffmpeg run here: the Linux-only cases.
  static bool Make(const std::string& arguments) {
    return media::Run(media::kFfmpeg, media::Quiet() + " " + arguments, kEncodeMs) == 0;
  }
  // FFmpeg's own first frame of a clip, from its recipe.
  static std::vector<unsigned char> FfmpegFrame(const std::string& clip) {
    const std::string bytes = media::ReadFile(File(clip + ".bgra"));
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
};

TEST_F(PlayerAppPictureMedia, ColoursFollowTheStreamsMatrixAndRange) {
  // 32,96,192 in each matrix and range; FFmpeg's own conversion is the
  // reference, told the matrix the player assumes for untagged clips.
  for (const media::ColourClip& c : media::ColourClips()) {
    SCOPED_TRACE(c.name);
    const std::string clip = std::string(c.name) + ".mp4";
    const auto reference = FfmpegFrame(clip);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    Host host;
    host->PlayFile(1, PathDocument(File(clip)).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    const support::TextEvent opened = host.recorder->EventsNamed("opened").at(0);
    EXPECT_EQ(opened.String("colorMatrix"), c.reported);
    EXPECT_EQ(opened.String("colorRange"), std::string(c.range) == "pc" ? "full" : "limited");
    EXPECT_EQ(opened.text.find(R"("colorMatrixAssumed":true)") != std::string::npos, c.assumed) << opened.text;
    std::int32_t w = 0, h = 0;
    const auto pixels = host.recorder->LastPixels(w, h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    const std::size_t centre = (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
    EXPECT_TRUE(Close(&pixels[centre], &reference[centre], 2));
  }
}

TEST_F(PlayerAppPictureMedia, TurnedAndAnamorphicPicturesArriveInTheirDisplaySize) {
  const struct {
    const char* file;
    int width, height;     // as shown
    int turn;              // degrees, modulo 180
    const char* aspect;
  } cases[] = {
      {"turned.mp4", 180, 320, 90, "1:1"},
      {"anamorphic.mp4", 1024, 576, 0, "64:45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Host host;
    host->PlayFile(1, PathDocument(File(c.file)).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    const support::TextEvent opened = host.recorder->EventsNamed("opened").at(0);
    EXPECT_EQ(opened.Number("displayWidth"), c.width) << opened.text;
    EXPECT_EQ(opened.Number("displayHeight"), c.height) << opened.text;
    EXPECT_EQ(opened.Number("outputWidth"), c.width) << opened.text;
    EXPECT_EQ(static_cast<int>(opened.Number("rotation")) % 180, c.turn) << opened.text;
    EXPECT_EQ(opened.String("sampleAspectRatio"), c.aspect) << opened.text;
    for (const auto& f : host.recorder->Frames()) {
      ASSERT_EQ(f.width, c.width);
      ASSERT_EQ(f.height, c.height);
    }
    std::int32_t w = 0, h = 0;
    const auto pixels = host.recorder->LastPixels(w, h);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    if (c.turn != 0) {
      // Turned as FFmpeg's own tool turns it: every quadrant where it puts it.
      const auto reference = FfmpegFrame(c.file);
      ASSERT_EQ(reference.size(), pixels.size());
      for (int y : {c.height / 4, 3 * c.height / 4})
        for (int x : {c.width / 4, 3 * c.width / 4}) {
          const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
          EXPECT_TRUE(Close(&pixels[at], &reference[at], 2)) << x << "," << y;
        }
    } else {
      // Stretched: the quadrants still split the picture in halves.
      const unsigned char red[3] = {0, 0, 255}, white[3] = {255, 255, 255};
      EXPECT_TRUE(Close(&pixels[(static_cast<std::size_t>(h / 4) * w + w / 2 - 8) * 4], red, 40));
      EXPECT_TRUE(Close(&pixels[(static_cast<std::size_t>(3 * h / 4) * w + w / 2 + 8) * 4], white, 40));
    }
  }
}

TEST_F(PlayerAppPictureMedia, DamagedFilesPlayEveryFrameFfmpegShows) {
  // Cut at three quarters, and 3000 bytes overwritten in the middle.
  ASSERT_GT(media::ReadFile(File("moving.mp4")).size(), 10000u);
  for (const char* name : {"cut.mp4", "damaged.mp4"}) {
    SCOPED_TRACE(name);
    const std::string path = File(name);
    const int expected = media::FramecrcCount(path + ".crc");
    ASSERT_GT(expected, 10);
    ASSERT_LT(expected, 50) << "the damage must cost frames";
    Host host;
    // Fast: every frame waits for the library, so the player drops none.
    // (The library's pool may still drop one the host is slow to take, so
    // the count is the player's own, from its last progress event.)
    host->SendCommand("SetInitStatus", R"({"fast": true})");
    host->PlayFile(1, PathDocument(path).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    const auto progress = host.recorder->EventsNamed("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Number("frames"), expected) << progress.back().text;
    EXPECT_EQ(progress.back().Number("dropped"), 0) << progress.back().text;
    EXPECT_FALSE(host.recorder->EventsNamed("warning").empty()) << "the damage is reported";
  }
}

TEST_F(PlayerAppPictureMedia, SeeksLandOnTheAskedFrameInEveryContainer) {
  for (const char* container : {"ts", "mp4", "mkv"}) {
    SCOPED_TRACE(container);
    // Frames 12 and 37 lie before the key frame at 2 s, 87 after it.
    for (int target : {12, 37, 87}) {
      SCOPED_TRACE(target);
      Host host;
      host->SendCommand("SetInitStatus", R"({"paused": true})");
      host->PlayFile(1, PathDocument(File(std::string("pattern.") + container)).c_str());
      ASSERT_TRUE(host.recorder->WaitForFrames(1));
      // Paused, a seek shows the one frame it landed on.
      host->Seek(static_cast<float>(target / 25.0));
      ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
      const support::TextEvent seeked = host.recorder->EventsNamed("seeked")[0];
      EXPECT_NEAR(seeked.Number("position"), target / 25.0, 0.002);
      EXPECT_NEAR(seeked.Number("target"), target / 25.0, 0.01);
      EXPECT_EQ(seeked.Number("serial"), 1);
      ASSERT_TRUE(host.recorder->WaitForFrames(2));
      const support::Frame landed = host.recorder->Frames()[1];
      EXPECT_EQ(landed.patternIndex, target);
      // The first frame after the seek has the next serial, says so, and
      // lies within one frame of the target.
      ASSERT_TRUE(landed.hasInfo);
      EXPECT_EQ(landed.info.seekSerial, 1u);
      EXPECT_NE(landed.info.flags & OSTRAZQ_FRAME_DISCONTINUITY, 0u);
      EXPECT_NEAR(static_cast<double>(landed.info.presentationUs), target * 40000.0, 40000.0);
      EXPECT_EQ(landed.info.durationUs, 40000);
      EXPECT_EQ(host.recorder->Frames()[0].info.seekSerial, 0u);
    }
  }
}

// A stream joined between its key frames (live, or a file cut from one)
// starts at its next key frame; what comes before it does not decode.
TEST_F(PlayerAppPictureMedia, AStreamJoinedBetweenKeyFramesStartsAtTheNext) {
  struct Case {
    const char* clip;
    std::size_t frames;  // the pattern's from frame 80 on
    bool warned;         // that the picture has nothing to start from
  };
  for (const Case& c : {Case{"joined.ts", 20, false}, Case{"keyless.ts", 0, true}}) {
    SCOPED_TRACE(c.clip);
    Host host;
    host->SendCommand("SetInitStatus", R"({"fast": true})");
    host->PlayFile(1, PathDocument(File(c.clip)).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    // The player's count: the library may drop a frame that the host is
    // slow to take. Those that came are the pattern's from frame 80 on.
    const auto progress = host.recorder->EventsNamed("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Number("frames"), static_cast<double>(c.frames)) << progress.back().text;
    EXPECT_EQ(progress.back().Number("dropped"), 0) << progress.back().text;
    const auto frames = host.recorder->Frames();
    EXPECT_EQ(frames.empty(), c.frames == 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_GE(frames[i].patternIndex, i == 0 ? 80 : frames[i - 1].patternIndex + 1);
      EXPECT_LT(frames[i].patternIndex, 100);
    }
    std::size_t keyless = 0;
    for (const auto& w : host.recorder->EventsNamed("warning"))
      if (w.String("message").find("no key frame") != std::string::npos) ++keyless;
    EXPECT_EQ(keyless, c.warned ? 1u : 0u);
  }
}

// A raw H.264 stream has no time stamps: each frame follows the one before
// by a frame's time, so the stream plays at its rate, not all at once (a
// frame the loaded machine made late may be left out).
TEST_F(PlayerAppPictureMedia, ARawStreamPlaysAtItsFrameRate) {
  Host host;
  host->PlayFile(1, PathDocument(File("pattern.h264")).c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(20));
  ASSERT_TRUE(host.StopAndRelease());
  const auto frames = host.recorder->Frames();
  ASSERT_GE(frames.size(), 20u);
  EXPECT_EQ(frames[0].patternIndex, 0);
  for (const auto& f : frames) {
    SCOPED_TRACE(f.patternIndex);
    ASSERT_GE(f.patternIndex, 0);
    ASSERT_TRUE(f.hasInfo);
    EXPECT_NEAR(static_cast<double>(f.info.presentationUs), static_cast<double>(f.patternIndex) * 40000.0, 1.0);
  }
}

// Stepping decodes on from where the picture is, also past a key frame
// (every 2 s) and after a seek.
TEST_F(PlayerAppPictureMedia, StepFrameGoesOnFrameByFrameInEveryContainer) {
  for (const char* container : {"ts", "mp4", "mkv"}) {
    SCOPED_TRACE(container);
    Host host;
    host->SendCommand("SetInitStatus", R"({"paused": true})");
    host->PlayFile(1, PathDocument(File(std::string("pattern.") + container)).c_str());
    ASSERT_TRUE(host.recorder->WaitForFrames(1));
    host->Seek(static_cast<float>(45 / 25.0));
    ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.patternIndex == 45; }));
    ExpectTenStepsFrom(host, 45, 25.0);
  }
}

TEST_F(PlayerAppPictureMedia, AKilledHlsServerIsAStreamLost) {
  if (!OZQ_TEST_NATIVE_TOOLS) GTEST_SKIP() << media::kNoNginx;
  const std::string root = media_->Scratch().File("hls-lost");
  std::filesystem::create_directories(root);
  ASSERT_TRUE(Make(media::ColourInput("blue", 320, 180, 8) +
                   " -vf format=yuv420p -c:v libx264 -preset ultrafast -g 25 -f hls -hls_time 1"
                   " -hls_playlist_type vod -hls_segment_filename " + root + "/seg%03d.ts " + root + "/index.m3u8"));
  media::TempDir serverDir("nginx-hls-lost");
  int port = 0;
  auto server = media::Nginx::OnFreePort(serverDir.Path(), root, true, &port);
  ASSERT_TRUE(server->Running()) << server->Log();

  Host host;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/index.m3u8";
  host->PlayVideoUrl(url.c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(25));
  server.reset();  // killed 1 s into the 8 s stream
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusStreamLost});
  EXPECT_LT(host.recorder->FrameCount(), 150u) << "it stopped where the server went";
}

TEST_F(PlayerAppPictureMedia, AKilledRtmpPublisherIsAStallAndThenAStreamLost) {
  if (!OZQ_TEST_NATIVE_TOOLS) GTEST_SKIP() << media::kNoNginx;
  media::TempDir serverDir("nginx-rtmp-lost");
  int port = 0;
  const auto server = media::Nginx::OnFreePort(serverDir.Path(), serverDir.Path(), false, &port);
  ASSERT_TRUE(server->Running()) << server->Log();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/lost";
  // The file's length travels in the stream's metadata: live all the same.
  platform::Process feed = media::Start(
      media::kFfmpeg, media::Quiet() + " -re -stream_loop -1 -i " + File("quad.mp4") + " -c copy -f flv " + url);
  ASSERT_TRUE(feed);
  platform::SleepMs(1500);  // the publisher is on before the player joins

  Host host;
  host->PlayStream(url.c_str(), "", "", "", "", "", "", "", 0);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("opened")) << server->Log();
  const support::TextEvent opened = host.recorder->EventsNamed("opened")[0];
  EXPECT_EQ(opened.Number("duration"), -1) << opened.text;
  EXPECT_FALSE(opened.text.find("\"seekable\":false") == std::string::npos) << opened.text;
  ASSERT_TRUE(host.recorder->WaitForFrames(25));
  host->Seek(1.0f);
  EXPECT_TRUE(WaitWarning(host, "live", support::kWaitMs)) << "a live stream cannot seek";

  feed.Kill();
  int code = 0;
  feed.Wait(5000, &code);
  // The stall is reported (the player warns 2 s after the last data) before
  // it ends the session after a bounded wait; events reach the host in the
  // order they were sent, so the warning is there once the status is.
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusStreamLost});
  EXPECT_TRUE(HasWarning(host, "no data"));
}

}  // namespace
