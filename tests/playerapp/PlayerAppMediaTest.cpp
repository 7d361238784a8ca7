// The real player process on real media (builds that decode with FFmpeg):
// clips in H.264, HEVC, VP9 and AV1 from MediaRecipes, an HLS stream with
// two variants, a file over https and a live RTMP stream, served by nginx on loopback
// (where the tests can start it), and a host that dies under the player.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "MediaRecipes.h"
#include "MediaSuite.h"
#include "MediaTools.h"
#include "ReferenceHost.h"
#include "SoundTools.h"

#include "platform/ModulePath.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "playerapp/PlayerStatus.h"
#include "tests/support/Harness.h"
#include "util/Strings.h"

using Host = ReferenceHost;

namespace {

constexpr std::uint32_t kEncodeMs = 120000;

struct Colour {
  int b, g, r;
};
constexpr Colour kRed{0, 0, 255};
constexpr Colour kLime{0, 255, 0};
constexpr Colour kBlue{255, 0, 0};
constexpr Colour kWhite{255, 255, 255};

// The pixel at (x, y) is within `tolerance` of `colour` in every channel.
::testing::AssertionResult Near(const std::vector<unsigned char>& pixels, int width, int x, int y,
                                Colour colour, int tolerance = 40) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
  if (at + 4 > pixels.size()) return ::testing::AssertionFailure() << "outside the frame";
  const int b = pixels[at], g = pixels[at + 1], r = pixels[at + 2];
  if (std::abs(b - colour.b) <= tolerance && std::abs(g - colour.g) <= tolerance &&
      std::abs(r - colour.r) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is BGR " << b << "," << g << ","
                                       << r << ", want " << colour.b << "," << colour.g << "," << colour.r;
}

// The quad clip, over a stream: `frames` arrive (25 by default, of a live
// stream that loops it), the last one with red top left and white bottom
// right.
void ExpectQuadFrames(Host& host, std::size_t frames = 25) {
  ASSERT_TRUE(host.recorder->WaitForFrames(frames));
  std::int32_t w = 0, h = 0;
  const auto pixels = host.recorder->LastPixels(w, h);
  ASSERT_EQ(w, 320);
  EXPECT_TRUE(Near(pixels, w, 80, 45, kRed));
  EXPECT_TRUE(Near(pixels, w, 240, 135, kWhite));
}

// Ends a stream's sender, which loops its clip for ever.
void EndSender(platform::Process& sender) {
  sender.Kill();
  int code = 0;
  sender.Wait(5000, &code);
}

// Media shared by the cases, made once.
class PlayerAppMedia : public media::MediaSuite<media::PlayerAppMediaRecipe> {};

TEST_F(PlayerAppMedia, DecodesEachCodecToTheRightColours) {
  const struct {
    const char* file;
    const char* codec;
  } cases[] = {{"quad-h264.mp4", "h264"},
               {"quad-hevc.mp4", "hevc"},
               {"quad-vp9.webm", "vp9"},
               {"quad-av1.mkv", "av1"},  // the codec's name, not its decoder's ("libdav1d")
               {"quad-mpeg1.ts", "mpeg1video"},
               {"quad-mpeg2.ts", "mpeg2video"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!OZQ_WITH_AV1 && std::string(c.codec) == "av1") {
      std::printf("[  SKIPPED ] %s: %s\n", c.file, OZQ_WITH_AV1_WHY);
      continue;
    }
    Host host;
    host->PlayFile(1, PathDocument(File(c.file)).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    const auto opened = host.recorder->EventsNamed("opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].String("codec"), c.codec);
    EXPECT_EQ(opened[0].Number("width"), 320);
    EXPECT_EQ(opened[0].Number("height"), 180);
    EXPECT_NEAR(opened[0].Number("duration"), 1.0, 0.1);
    EXPECT_GE(host.recorder->FrameCount(), 20u);
    std::int32_t w = 0, h = 0;
    const auto pixels = host.recorder->LastPixels(w, h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 180);
    // Quadrants: red, lime above; blue, white below. Top row first.
    EXPECT_TRUE(Near(pixels, w, 80, 45, kRed));
    EXPECT_TRUE(Near(pixels, w, 240, 45, kLime));
    EXPECT_TRUE(Near(pixels, w, 80, 135, kBlue));
    EXPECT_TRUE(Near(pixels, w, 240, 135, kWhite));
    EXPECT_EQ(pixels[3], 255);
  }
}

TEST_F(PlayerAppMedia, SeekLandsAtTheNewPosition) {
  Host host;
  host->PlayFile(1, PathDocument(File("thirds.mp4")).c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(3));
  host->Seek(4.5f);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
  EXPECT_NEAR(host.recorder->EventsNamed("seeked")[0].Number("position"), 4.5, 0.1);
  const std::size_t events = host.recorder->TextEvents().size();
  ASSERT_TRUE(host.recorder->WaitForFrame([&](const support::Frame& f) { return f.eventsBefore >= events; }));
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(Near(host.recorder->LastPixels(w, h), w, 80, 45, kBlue)) << "the last third is blue";
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
}

// Each round from the first frame: in a transport stream with B-frames the
// seek to the start's time lands past its only key frame.
TEST_F(PlayerAppMedia, LoopCountTwoPlaysAFileThreeTimes) {
  for (const char* clip : {"quad-h264.mp4", "quad-h264.ts"}) {
    SCOPED_TRACE(clip);
    Host host;
    host->PlayFile(1, PathDocument(File(clip)).c_str());
    host->SetLoopCount(2);
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->EventsNamed("looped").size(), 2u);
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    EXPECT_GE(host.recorder->FrameCount(), 60u);
    ASSERT_TRUE(host.StopAndRelease());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia}) << "no -2 after a status";
  }
}

TEST_F(PlayerAppMedia, PauseResumeAndRefreshOnAFile) {
  Host host;
  host->PlayFile(1, PathDocument(File("thirds.mp4")).c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(5));
  host->Pause();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
  support::Sleep(200);
  const std::size_t atPause = host.recorder->FrameCount();
  support::Sleep(600);
  EXPECT_EQ(host.recorder->FrameCount(), atPause);
  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForFrames(atPause + 5));
  host->Refresh();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("opened", 2));
  const std::size_t atRefresh = host.recorder->FrameCount();
  ASSERT_TRUE(host.recorder->WaitForFrames(atRefresh + 5));
  EXPECT_TRUE(host.recorder->Statuses().empty());
}

TEST_F(PlayerAppMedia, HlsVariantsSwitchBySetVbr) {
  if (!OZQ_TEST_NATIVE_TOOLS) GTEST_SKIP() << media::kNoNginx;
  const std::string root = media_->Scratch().File("hls");
  std::filesystem::create_directories(root + "/low");
  std::filesystem::create_directories(root + "/high");
  // Two variants that tell themselves apart: blue 320x180 and red 640x360.
  const struct {
    const char* name;
    const char* colour;
    int w, h;
  } variants[] = {{"low", "blue", 320, 180}, {"high", "red", 640, 360}};
  for (const auto& v : variants) {
    const std::string out = root + "/" + v.name;
    ASSERT_EQ(media::Run(media::kFfmpeg,
                         media::Quiet() + " " + media::ColourInput(v.colour, v.w, v.h, 30) +
                             " -vf format=yuv420p -c:v libx264 -preset ultrafast -g 25 -f hls -hls_time 1"
                             " -hls_playlist_type vod -hls_segment_filename " + out + "/seg%03d.ts " +
                             out + "/index.m3u8",
                         kEncodeMs),
              0);
  }
  ASSERT_TRUE(media::WriteFile(root + "/master.m3u8",
                               "#EXTM3U\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180,NAME=\"low\"\n"
                               "low/index.m3u8\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=1200000,RESOLUTION=640x360,NAME=\"high\"\n"
                               "high/index.m3u8\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=2400000,RESOLUTION=1280x720,NAME=\"gone\"\n"
                               "gone/index.m3u8\n"));
  media::TempDir serverDir("nginx-hls");
  int port = 0;
  const auto server = media::Nginx::OnFreePort(serverDir.Path(), root, true, &port);
  const media::Nginx& nginx = *server;
  ASSERT_TRUE(nginx.Running()) << nginx.Log();

  Host host;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/master.m3u8";
  host->PlayStream(url.c_str(), "src", "", "uid", "sid", "low", "", "linux", 1);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("variant"));
  EXPECT_EQ(host.recorder->EventsNamed("variant")[0].String("name"), "low");
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.width == 320; }));
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(Near(host.recorder->LastPixels(w, h), w, w / 2, h / 2, kBlue));

  host->SetVbr("high");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("variant", 2));
  EXPECT_EQ(host.recorder->EventsNamed("variant")[1].String("name"), "high");
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.width == 640; }));
  EXPECT_TRUE(Near(host.recorder->LastPixels(w, h), w, w / 2, h / 2, kRed));
  EXPECT_EQ(h, 360);
  // The switch starts a new serial; the frames of the new variant carry it.
  EXPECT_EQ(host.recorder->EventsNamed("variant")[0].Number("serial"), 0);
  EXPECT_EQ(host.recorder->EventsNamed("variant")[1].Number("serial"), 1);
  for (const auto& f : host.recorder->Frames()) {
    ASSERT_TRUE(f.hasInfo);
    EXPECT_EQ(f.info.seekSerial, f.width == 640 ? 1u : 0u);
  }

  // By bit-rate: 450000 is closest to the low variant's 400000.
  host->SetVbr("450000");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("variant", 3));
  EXPECT_EQ(host.recorder->EventsNamed("variant")[2].String("name"), "low");
  const std::size_t events = host.recorder->TextEvents().size();
  ASSERT_TRUE(host.recorder->WaitForFrame(
      [&](const support::Frame& f) { return f.eventsBefore >= events && f.width == 320; }));

  // A name that matches nothing: the warning offers what does.
  const std::size_t warned = host.recorder->EventsNamed("warning").size();
  host->SetVbr("medium");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("warning", warned + 1));
  std::string warning;
  for (const auto& w : host.recorder->EventsNamed("warning"))
    if (w.String("message").find("SetVbr") != std::string::npos) warning = w.String("message");
  EXPECT_NE(warning.find("\"medium\""), std::string::npos) << warning;
  EXPECT_NE(warning.find("low (400000 bit/s), high ("), std::string::npos) << warning;

  // A variant that does not open: the one that played goes on.
  host->SetVbr("gone");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("warning", warned + 2));
  bool said = false;
  for (const auto& w : host.recorder->EventsNamed("warning"))
    said = said || w.String("message").find("SetVbr: cannot switch to gone") != std::string::npos;
  EXPECT_TRUE(said);
  const std::size_t failed = host.recorder->TextEvents().size();
  ASSERT_TRUE(host.recorder->WaitForFrame(
      [&](const support::Frame& f) { return f.eventsBefore >= failed && f.width == 320; }));
  EXPECT_TRUE(host.recorder->Statuses().empty()) << nginx.Log();
}

TEST_F(PlayerAppMedia, PlaysALiveRtmpStream) {
  if (!OZQ_TEST_NATIVE_TOOLS) GTEST_SKIP() << media::kNoNginx;
  media::TempDir serverDir("nginx-rtmp");
  int port = 0;
  const auto server = media::Nginx::OnFreePort(serverDir.Path(), serverDir.Path(), false, &port);
  const media::Nginx& nginx = *server;
  ASSERT_TRUE(nginx.Running()) << nginx.Log();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/test";
  platform::Process feed = media::Start(
      media::kFfmpeg, media::Quiet() + " -re -stream_loop -1 -i " + File("quad-h264.mp4") + " -c copy -f flv " + url);
  ASSERT_TRUE(feed);
  platform::SleepMs(1500);  // the publisher is on before the player joins

  {
    Host host;
    host->PlayStream(url.c_str(), "", "", "", "", "", "", "", 0);
    ASSERT_TRUE(host.recorder->WaitForTextEvent("opened")) << nginx.Log();
    const support::TextEvent opened = host.recorder->EventsNamed("opened")[0];
    EXPECT_EQ(opened.String("codec"), "h264");
    EXPECT_EQ(opened.Number("duration"), -1);
    ASSERT_NO_FATAL_FAILURE(ExpectQuadFrames(host));
    // The clip has no sound: one warning says so; the seek gets its own.
    host->Seek(10.0f);  // live: nothing to seek in
    ASSERT_TRUE(host.recorder->WaitForTextEvent("warning", 2));
    EXPECT_NE(host.recorder->EventsNamed("warning")[1].String("message").find("seek"), std::string::npos);
    EXPECT_TRUE(host.recorder->Statuses().empty());
    host->Stop();
    EXPECT_TRUE(host.StopAndRelease());
  }
  EndSender(feed);
}

// The player loads its TLS library when a stream needs it, not at its start:
// a file plays without it, and a file served over https plays with it.
TEST_F(PlayerAppMedia, LoadsTlsOnlyForAStreamThatNeedsIt) {
  if (!OZQ_TEST_NATIVE_TOOLS) GTEST_SKIP() << media::kNoNginx;
  const std::string clip = File("quad-h264.mp4");
  auto tlsLoaded = [](Host& host) {
    const auto opened = host.recorder->EventsNamed("opened");
    const long pid = static_cast<long>(opened.at(0).Number("pid"));
    const std::string maps = media::ReadFile("/proc/" + std::to_string(pid) + "/maps");
    EXPECT_FALSE(maps.empty());
    return maps.find("libgnutls") != std::string::npos;
  };
  {
    Host host;
    host->PlayVideoUrl(clip.c_str());
    ASSERT_TRUE(host.recorder->WaitForFrames(5));
    EXPECT_FALSE(tlsLoaded(host));
  }
  media::TempDir serverDir("nginx-https");
  int port = 0;
  const auto server = media::Nginx::OnFreePort(serverDir.Path(), std::filesystem::path(clip).parent_path().string(),
                                               true, &port, true);
  const media::Nginx& nginx = *server;
  ASSERT_TRUE(nginx.Running()) << nginx.Log();
  Host host;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/quad-h264.mp4";
  host->PlayVideoUrl(url.c_str());
  ASSERT_TRUE(host.recorder->WaitForFrames(5)) << nginx.Log();
  EXPECT_TRUE(tlsLoaded(host));
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  ASSERT_NO_FATAL_FAILURE(ExpectQuadFrames(host, 20));
}

// A transport stream sent to a UDP port, as IPTV multicasts it: MPEG-2
// video and MPEG-1 Layer II sound, the player on the receiving end.
TEST_F(PlayerAppMedia, PlaysATransportStreamOverUdp) {
  if (!OZQ_TEST_NATIVE_TOOLS) GTEST_SKIP() << media::kNoSender;
  const int port = media::FreePort();
  ASSERT_NE(port, 0);
  const std::string url = "udp://127.0.0.1:" + std::to_string(port);
  Host host;
  host->PlayStream(url.c_str(), "", "", "", "", "", "", "", 0);
  ASSERT_TRUE(media::WaitListening(port, 10000)) << "the player does not listen on " << url;
  platform::Process feed = media::Start(
      media::kFfmpeg, media::Quiet() + " -re -stream_loop -1 -i " + File("quad-mpeg2.ts") +
                          " -f lavfi -i sine=frequency=1000:sample_rate=48000 -map 0:v -map 1:a -c:v copy -c:a mp2"
                          " -f mpegts " + url + "?pkt_size=1316");
  ASSERT_TRUE(feed);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("opened"));
  const support::TextEvent opened = host.recorder->EventsNamed("opened")[0];
  EXPECT_EQ(opened.String("codec"), "mpeg2video");
  EXPECT_NE(opened.text.find("\"sound\":{\"codec\":\"mp2\""), std::string::npos) << opened.text;
  ASSERT_NO_FATAL_FAILURE(ExpectQuadFrames(host));
  EXPECT_TRUE(host.recorder->Statuses().empty());
  host->Stop();
  EXPECT_TRUE(host.StopAndRelease());
  EndSender(feed);
}

// Joined between key frames, a live stream whose sound comes in bursts (as
// FFmpeg's transport stream muxes AAC) plays on without dropping frames.
TEST_F(PlayerAppMedia, ALiveStreamJoinedBetweenKeyFramesPlaysWithoutDrops) {
  if (!OZQ_TEST_NATIVE_TOOLS) GTEST_SKIP() << media::kNoSender;
  const int port = media::FreePort();
  ASSERT_NE(port, 0);
  const std::string url = "udp://127.0.0.1:" + std::to_string(port);
  platform::Process feed = media::Start(
      media::kFfmpeg, media::Quiet() + " -re -f lavfi -i testsrc=size=320x180:rate=30 -f lavfi -i "
                          "sine=frequency=440:sample_rate=48000 -c:v libx264 -preset ultrafast -tune zerolatency"
                          " -g 30 -c:a aac -f mpegts " + url);
  ASSERT_TRUE(feed);
  platform::SleepMs(2500);  // half way between two of its key frames
  sound::AudioDriverScope driver("dummy", "");
  Host host;
  host->PlayStream(url.c_str(), "", "", "", "", "", "", "", 0);
  ASSERT_TRUE(host.recorder->WaitForFrames(90, 30000));
  ASSERT_TRUE(host.recorder->WaitForTextEvent("progress", 4, 30000));
  const support::TextEvent progress = host.recorder->EventsNamed("progress").back();
  // A loaded machine may drop a few; the picture that waited for each
  // burst dropped a quarter to a third.
  EXPECT_LE(progress.Number("dropped") * 10, progress.Number("frames")) << progress.text;
  EXPECT_NE(host.recorder->EventsNamed("opened")[0].text.find("\"playing\":true"), std::string::npos)
      << "the sound is the clock";
  EXPECT_TRUE(host.recorder->Statuses().empty());
  EXPECT_TRUE(host.StopAndRelease());
  EndSender(feed);
}

TEST_F(PlayerAppMedia, PlayerExitsWhenItsHostIsKilled) {
  // Playing and paused: a paused player must notice as well.
  for (const char* mode : {"play", "pause"}) {
    SCOPED_TRACE(mode);
    media::TempDir dir("kill");
    const std::string pidFile = dir.File("player.pid");
    const std::string libraryDir =
        platform::Utf16ToUtf8(util::DirectoryOfPath(platform::ExecutablePath())) + "/../../bin";
    // A Windows command line names the program first, as argv[0].
    const std::string programName = support::IsWindows() ? "killable_host " : "";
    platform::Process hostProcess = media::Start(
        OZQ_KILLABLE_HOST, programName + libraryDir + " pattern:64x36@30 " + pidFile + " " + mode);
    ASSERT_TRUE(hostProcess);
    support::WaitUntil([&] { return media::FileExists(pidFile); }, support::kWaitMs, 20);
    ASSERT_TRUE(media::FileExists(pidFile)) << "the host never saw the player open";
    const auto pid = static_cast<std::uint32_t>(std::stoul(media::ReadFile(pidFile)));
    ASSERT_TRUE(support::ProcessRunning(pid));
    // Windows keeps the names in the kernel, where they go with their last
    // handle; on Linux they are files that a killed process leaves.
    std::string ipcName;
    if (!support::IsWindows()) {
      const auto arguments = media::ProcessArguments(pid);
      ASSERT_GE(arguments.size(), 3u);
      ASSERT_EQ(arguments[1], "/ipc");
      ipcName = arguments[2];
      ASSERT_FALSE(support::NamedObjectsWith(ipcName + "_frame").empty()) << "the player's frame objects";
    }
    platform::SleepMs(300);  // into the pause, where the host asked for one

    hostProcess.Kill();
    int code = 0;
    ASSERT_TRUE(hostProcess.Wait(5000, &code));
    // It must notice within 2 s.
    EXPECT_TRUE(support::WaitProcessGone(pid, 2000)) << "the player outlived its host by 2 s";
    // Killed with its host, it could not remove its names, nor could the
    // host remove the run event: the next session of this user does.
    if (ipcName.empty()) continue;
    Host next;
    next->PlayVideoUrl("pattern:64x36@30");
    ASSERT_TRUE(next.recorder->WaitForFrames(1));
    EXPECT_EQ(support::NamedObjectsWith(ipcName), std::vector<std::string>{}) << "names left behind";
    next->Stop();
  }
}

}  // namespace
