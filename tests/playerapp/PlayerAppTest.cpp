// The real player process started by the real library, on the built-in
// sources that every build has: the moving pattern and Y4M files. Frames of
// the pattern carry their frame number, so order, pauses, seeks and loops
// show in the pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ReferenceHost.h"

#include "platform/Process.h"
#include "playerapp/PatternSource.h"
#include "playerapp/PlayerStatus.h"
#include "tests/support/Harness.h"

using Host = ReferenceHost;

namespace {

std::string UrlDocument(const std::string& url) { return "{\"url\":" + support::Quote(url) + "}"; }

// Every pattern frame carries a number; -1 marks one that does not.
std::vector<std::int64_t> Indices(const std::vector<support::Frame>& frames) {
  std::vector<std::int64_t> indices;
  for (const auto& f : frames) indices.push_back(f.patternIndex);
  return indices;
}

TEST(PlayerApp, PlaysThePatternToItsEndAndEndsTheSession) {
  Host host;
  host->PlayVideoUrl("pattern:320x180@30,d=1");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("opened"));
  const support::TextEvent opened = host.recorder->EventsNamed("opened")[0];
  EXPECT_EQ(opened.Number("width"), 320);
  EXPECT_EQ(opened.Number("height"), 180);
  EXPECT_EQ(opened.Number("frameRate"), 30);
  EXPECT_EQ(opened.Number("duration"), 1);
  EXPECT_EQ(opened.String("codec"), "pattern");
  EXPECT_GT(opened.Number("pid"), 0);
  EXPECT_FALSE(opened.String("version").empty());

  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  // The library stops the session after a status: the player exits, and no
  // -2 follows.
  ASSERT_TRUE(host.StopAndRelease());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});

  const auto frames = host.recorder->Frames();
  ASSERT_FALSE(frames.empty());
  std::int64_t last = -1;
  for (const auto& f : frames) {
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 180);
    EXPECT_GT(f.patternIndex, last) << "frames in order " << ::testing::PrintToString(Indices(frames));
    last = f.patternIndex;
    // Each frame's record: its presentation time rises by one frame's
    // duration (of 30 per second) from frame to frame.
    ASSERT_TRUE(f.hasInfo) << "frame " << f.patternIndex;
    EXPECT_EQ(f.info.durationUs, 33333);
    EXPECT_NEAR(static_cast<double>(f.info.presentationUs), f.patternIndex * 1e6 / 30, 1.0);
    EXPECT_EQ(f.info.seekSerial, 0u);
    EXPECT_EQ(f.info.flags, OSTRAZQ_FRAME_KEY);
  }
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const auto& a = frames[i - 1].info;
    const auto& b = frames[i].info;
    EXPECT_GT(b.sequence, a.sequence);
    EXPECT_NEAR(static_cast<double>(b.presentationUs - a.presentationUs),
                static_cast<double>((frames[i].patternIndex - frames[i - 1].patternIndex) * a.durationUs), 1.0);
  }
  EXPECT_EQ(last, 29);
  // The last frame is the pattern exactly: bars at their places in BGRA.
  std::int32_t w = 0, h = 0;
  const auto pixels = host.recorder->LastPixels(w, h);
  ASSERT_EQ(pixels.size(), 320u * 180 * 4);
  std::vector<unsigned char> expected(pixels.size());
  PatternSource::Render(29, 320, 180, 30, expected.data());
  EXPECT_TRUE(pixels == expected);
  unsigned char red[3];
  PatternSource::BarColour(5, red);
  const unsigned char* p = &pixels[(20 * 320 + 5 * 40 + 20) * 4];
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(red[2], 255);
}

// Fast, the player writes each frame beside the one the library is still
// copying: every frame that arrives is still exactly its own.
TEST(PlayerApp, FastFramesArriveWholeAndInOrder) {
  Host host;
  auto wrong = std::make_shared<std::atomic<int>>(0);
  host.recorder->onFrame = [wrong](const unsigned char* pixels, std::int32_t width, std::int32_t height) {
    const std::int64_t index = PatternSource::ReadIndex(pixels, width, height);
    std::vector<unsigned char> expected(static_cast<std::size_t>(width) * height * 4);
    PatternSource::Render(index, width, height, 30, expected.data());
    if (index < 0 || std::memcmp(pixels, expected.data(), expected.size()) != 0) ++*wrong;
  };
  host->SendCommand("SetInitStatus", R"({"fast": true})");
  host->PlayVideoUrl("pattern:1280x720@30,d=4");
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  const auto frames = host.recorder->Frames();
  // The pool may lose frames to a slow host, never the last one.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().patternIndex, 119);
  std::int64_t last = -1;
  for (const auto& f : frames) {
    EXPECT_GT(f.patternIndex, last) << "in order, none twice";
    last = f.patternIndex;
  }
  EXPECT_EQ(wrong->load(), 0) << "frames not their own, of " << frames.size();
}

TEST(PlayerApp, LoopCountTwoPlaysTheClipThreeTimes) {
  Host host;
  host->PlayFile(1, UrlDocument("pattern:64x36@30,d=0.5").c_str());
  host->SetLoopCount(2);
  ASSERT_TRUE(host.recorder->WaitForStatus());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
  const auto looped = host.recorder->EventsNamed("looped");
  ASSERT_EQ(looped.size(), 2u);
  EXPECT_EQ(looped[0].Number("remaining"), 1);
  EXPECT_EQ(looped[1].Number("remaining"), 0);
  EXPECT_EQ(looped[0].Number("serial"), 1);
  EXPECT_EQ(looped[1].Number("serial"), 2);
  // Three runs of rising numbers; each loop gives the next serial, and the
  // first frame of a run says it follows a discontinuity.
  const auto frames = host.recorder->Frames();
  const auto indices = Indices(frames);
  int restarts = 0;
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const bool restart = indices[i] < indices[i - 1];
    restarts += restart ? 1 : 0;
    ASSERT_TRUE(frames[i].hasInfo);
    EXPECT_EQ(frames[i].info.seekSerial, static_cast<std::uint32_t>(restarts)) << "frame " << i;
    // (Unless the library's pool lost the first frame of the run.)
    if (restart && frames[i].info.sequence == frames[i - 1].info.sequence + 1) {
      EXPECT_EQ(frames[i].info.flags & OSTRAZQ_FRAME_DISCONTINUITY, OSTRAZQ_FRAME_DISCONTINUITY) << "frame " << i;
    }
  }
  EXPECT_EQ(restarts, 2);
  ASSERT_TRUE(host.StopAndRelease());
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
}

TEST(PlayerApp, PauseHoldsFramesAndResumeGoesOnFromThere) {
  Host host;
  host->PlayVideoUrl("pattern:64x36@30");
  ASSERT_TRUE(host.recorder->WaitForFrames(5));
  host->Pause();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
  support::Sleep(200);  // frames already in the pool may still arrive
  const std::size_t atPause = host.recorder->FrameCount();
  support::Sleep(700);
  EXPECT_EQ(host.recorder->FrameCount(), atPause) << "no frames while paused";

  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("resumed"));
  ASSERT_TRUE(host.recorder->WaitForFrames(atPause + 5));
  const auto indices = Indices(host.recorder->Frames());
  // The first frame after the pause follows the last one before it.
  EXPECT_EQ(indices[atPause], indices[atPause - 1] + 1);
  const auto paused = host.recorder->EventsNamed("paused");
  EXPECT_NEAR(paused[0].Number("position"), indices[atPause - 1] / 30.0, 0.002);
  EXPECT_TRUE(host.recorder->Statuses().empty());
}

TEST(PlayerApp, SeekIsReportedAtTheNewPosition) {
  Host host;
  host->PlayVideoUrl("pattern:64x36@30,d=20");
  ASSERT_TRUE(host.recorder->WaitForFrames(3));
  host->Seek(12.5f);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
  const support::TextEvent seeked = host.recorder->EventsNamed("seeked")[0];
  EXPECT_NEAR(seeked.Number("position"), 12.5, 0.001);
  EXPECT_NEAR(seeked.Number("target"), 12.5, 0.001);
  EXPECT_EQ(seeked.Number("serial"), 1);
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.patternIndex >= 375; }));
  // Forward from there, nothing from before the seek point in between. The
  // serial tells the frames after the seek from those before, without
  // looking at the pixels: the first of them is the one at the target.
  const auto frames = host.recorder->Frames();
  bool jumped = false, first = true;
  std::int64_t previous = -1;  // the record's sequence of the frame before
  for (const auto& f : frames) {
    if (f.patternIndex >= 375) jumped = true;
    if (jumped) {
      EXPECT_GE(f.patternIndex, 375);
    }
    ASSERT_TRUE(f.hasInfo);
    EXPECT_EQ(f.info.seekSerial, jumped ? 1u : 0u) << "frame " << f.patternIndex;
    // The first frame the player wrote after the seek, unless the library's
    // pool lost it: the one at the target, marked.
    if (jumped && first && f.info.sequence == previous + 1) {
      EXPECT_EQ(f.patternIndex, 375);
      EXPECT_NE(f.info.flags & OSTRAZQ_FRAME_DISCONTINUITY, 0u);
      EXPECT_NEAR(static_cast<double>(f.info.presentationUs), 12.5e6, 1.0);
    } else if (!jumped || !first) {
      EXPECT_EQ(f.info.flags & OSTRAZQ_FRAME_DISCONTINUITY, 0u) << "frame " << f.patternIndex;
    }
    if (jumped) first = false;
    previous = f.info.sequence;
  }

  // Seeking while paused shows the frame there and stays paused.
  host->Pause();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("paused"));
  host->Seek(3.0f);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked", 2));
  ASSERT_TRUE(host.recorder->WaitForFrame([](const support::Frame& f) { return f.patternIndex == 90; }));
  support::Sleep(500);
  EXPECT_EQ(host.recorder->Frames().back().patternIndex, 90);
}

// Positions far past the end (beyond any integer) end the clip; far before
// the start play from 0.
TEST(PlayerApp, FarSeeksGoToTheEndOrTheStart) {
  {
    Host host;
    host->PlayVideoUrl("pattern:64x36@30,d=60");
    ASSERT_TRUE(host.recorder->WaitForFrames(3));
    host->SendCommand("Seek", R"({"value": 1e300})");
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    EXPECT_LT(host.recorder->Frames().back().patternIndex, 60) << "nothing played after the seek";
  }
  {
    Host host;
    host->SendCommand("SetInitStatus", R"({"position": 4e44})");
    host->PlayVideoUrl("pattern:64x36@30,d=60");
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    EXPECT_EQ(host.recorder->FrameCount(), 0u);
  }
  {
    Host host;
    host->PlayVideoUrl("pattern:64x36@30,d=60");
    ASSERT_TRUE(host.recorder->WaitForFrames(3));
    host->SendCommand("Seek", R"({"value": 30})");
    ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
    host->SendCommand("Seek", R"({"value": -1e300})");
    ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked", 2));
    EXPECT_EQ(host.recorder->EventsNamed("seeked")[1].Number("position"), 0);
  }
}

TEST(PlayerApp, InitialStatusStartsAtItsPositionPaused) {
  Host host;
  host->SendCommand("SetInitStatus", R"({"position": 2, "paused": true, "volume": 0.5})");
  host->PlayVideoUrl("pattern:64x36@30,d=10");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("seeked"));
  ASSERT_TRUE(host.recorder->WaitForFrames(1));
  support::Sleep(500);
  const auto frames = host.recorder->Frames();
  ASSERT_EQ(frames.size(), 1u) << "one picture, then paused";
  EXPECT_EQ(frames[0].patternIndex, 60);
  const auto paused = host.recorder->EventsNamed("paused");
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0].Number("position"), 2.0) << "paused where it starts, not at 0";
  host->Resume();
  ASSERT_TRUE(host.recorder->WaitForFrames(3));
  EXPECT_EQ(host.recorder->Frames()[1].patternIndex, 61);
}

TEST(PlayerApp, StepFrameShowsTheNextFramesOneByOne) {
  Host host;
  host->SendCommand("SetInitStatus", R"({"paused": true})");
  host->PlayVideoUrl("pattern:64x36@30,d=10");
  ASSERT_TRUE(host.recorder->WaitForFrames(1));
  ASSERT_EQ(host.recorder->Frames()[0].patternIndex, 0);
  ExpectTenStepsFrom(host, 0, 30.0);
}

TEST(PlayerApp, StepFrameWhilePlayingPausesOnTheNextFrame) {
  Host host;
  host->PlayVideoUrl("pattern:64x36@30,d=10");
  ASSERT_TRUE(host.recorder->WaitForFrames(5));
  host->SendCommand("StepFrame", "");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("stepped"));
  const auto paused = host.recorder->EventsNamed("paused");
  ASSERT_EQ(paused.size(), 1u) << "a step while playing pauses first";
  EXPECT_NEAR(host.recorder->EventsNamed("stepped")[0].Number("position"), paused[0].Number("position") + 1 / 30.0,
              0.002);
  const std::int64_t at = std::lround(host.recorder->EventsNamed("stepped")[0].Number("position") * 30);
  ExpectTenStepsFrom(host, at, 30.0);
  EXPECT_TRUE(host.recorder->Statuses().empty());
}

TEST(PlayerApp, FastModeDoesNotPace) {
  Host host;
  host->SendCommand("SetInitStatus", R"({"fast": true})");
  // Two minutes of video in 120 frames: paced, it would outlast the wait;
  // unpaced, even a loaded machine shows 120 frames well within it.
  host->PlayVideoUrl("pattern:32x18@1,d=120");
  ASSERT_TRUE(host.recorder->WaitForStatus(60000));
  EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
}

TEST(PlayerApp, RefreshReopensWhereItWas) {
  Host host;
  host->PlayVideoUrl("pattern:64x36@30");
  ASSERT_TRUE(host.recorder->WaitForFrames(10));
  host->Refresh();
  ASSERT_TRUE(host.recorder->WaitForTextEvent("opened", 2));
  const std::size_t before = host.recorder->FrameCount();
  ASSERT_TRUE(host.recorder->WaitForFrames(before + 5));
  EXPECT_GT(host.recorder->Frames().back().patternIndex, 9) << "goes on, not from the start";
  EXPECT_TRUE(host.recorder->Statuses().empty());
}

TEST(PlayerApp, ReportsValuesAndAnswersWhatItCannotDo) {
  Host host;
  host->PlayVideoUrl("pattern:64x36@30");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("opened"));
  host->SetVolume(0.25f);
  host->SendCommand("Frobnicate", "{}");
  host->SendCommand("Seek", "{\"where\": 3}");
  host->SetVbr("hd");  // the pattern has no variants
  ASSERT_TRUE(host.recorder->WaitForTextEvent("volume"));
  EXPECT_EQ(host.recorder->EventsNamed("volume")[0].Number("value"), 0.25);
  ASSERT_TRUE(host.recorder->WaitForTextEvent("warning", 3));
  const auto warnings = host.recorder->EventsNamed("warning");
  EXPECT_NE(warnings[0].String("message").find("Frobnicate"), std::string::npos);
  EXPECT_NE(warnings[1].String("message").find("Seek"), std::string::npos);
  EXPECT_NE(warnings[2].String("message").find("SetVbr"), std::string::npos);
  // The first progress comes with the first frame; the next one after the
  // volume changed.
  ASSERT_TRUE(host.recorder->WaitForTextEvent("progress", 2));
  EXPECT_EQ(host.recorder->EventsNamed("progress").back().Number("volume"), 0.25);
  EXPECT_TRUE(host.recorder->Statuses().empty());
}

TEST(PlayerApp, StopMakesThePlayerExit) {
  Host host;
  host->PlayVideoUrl("pattern:64x36@30");
  ASSERT_TRUE(host.recorder->WaitForFrames(3));
  host->Stop();
  // The callback's Release comes only once the session is gone, and the
  // session goes only when the player process has closed its pipe.
  EXPECT_TRUE(host.StopAndRelease(5000));
  EXPECT_TRUE(host.recorder->Statuses().empty());
}

TEST(PlayerApp, SourcesThatCannotOpenEndWithTheirStatus) {
  struct Case {
    const char* document;
    std::int32_t status;
  } cases[] = {
      {R"({"url":"pattern:10x10@0"})", StatusBadArguments},
      {R"({"file":3})", StatusBadArguments},
      {R"({"path":"/nonexistent/dir/clip.y4m"})", StatusCannotOpen},
      {R"({"url":"nosuchscheme://x/y"})", StatusCannotOpen},
      {R"({"url":"file:///tmp/a%zz.y4m"})", StatusCannotOpen},
      {R"({"url":"file:///tmp/a%zz.mp4"})", StatusCannotOpen},
  };
  for (const Case& c : cases) {
    Host host;
    host->SendCommand("Play", c.document);
    ASSERT_TRUE(host.recorder->WaitForStatus()) << c.document;
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{c.status}) << c.document;
    const auto errors = host.recorder->EventsNamed("error");
    ASSERT_EQ(errors.size(), 1u) << c.document;
    EXPECT_EQ(errors[0].Number("status"), c.status);
    EXPECT_TRUE(host.StopAndRelease()) << c.document;
  }
}

TEST(PlayerApp, LargeFramesAreScaledToFitTheBlock) {
  Host host;
  host->PlayVideoUrl("pattern:4096x4096@5,d=0.4");
  ASSERT_TRUE(host.recorder->WaitForTextEvent("opened"));
  const support::TextEvent opened = host.recorder->EventsNamed("opened")[0];
  EXPECT_EQ(opened.Number("width"), 4096);
  EXPECT_EQ(opened.Number("outputWidth"), 2896);
  EXPECT_EQ(opened.Number("outputHeight"), 2896);
  ASSERT_TRUE(host.recorder->WaitForStatus(30000));
  const auto frames = host.recorder->Frames();
  ASSERT_FALSE(frames.empty());
  for (const auto& f : frames) {
    EXPECT_EQ(f.width, 2896);
    EXPECT_EQ(f.height, 2896);
    EXPECT_GE(f.patternIndex, 0) << "the pattern survives the scaling";
  }
}

// A 4:2:0 clip of 10 frames at 25 fps: the left half red, the right half
// green (video-range BT.601 values).
std::string WriteRedGreenY4m(const std::string& name = ".y4m", const char* aspect = "1:1") {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("ozq-playerapp-" + std::to_string(platform::CurrentProcessId()) + name))
                               .string();
  const int w = 64, h = 48;
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W" << w << " H" << h << " F25:1 Ip A" << aspect << " C420jpeg\n";
  for (int n = 0; n < 10; ++n) {
    out << "FRAME\n";
    std::string y, u, v;
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) y += static_cast<char>(x < w / 2 ? 81 : 145);
    for (int row = 0; row < h / 2; ++row)
      for (int x = 0; x < w / 2; ++x) {
        u += static_cast<char>(x < w / 4 ? 90 : 54);
        v += static_cast<char>(x < w / 4 ? 240 : 34);
      }
    out << y << u << v;
  }
  return path;
}

TEST(PlayerApp, PlaysY4mFilesInColour) {
  const std::string path = WriteRedGreenY4m();
  {
    Host host;
    // Fast, so a loaded machine makes the player drop no late frame; the
    // count is the player's own, as the library's pool may drop a frame
    // that a slow host has not taken.
    host->SendCommand("SetInitStatus", R"({"fast": true})");
    host->PlayFile(2, PathDocument(path).c_str());
    ASSERT_TRUE(host.recorder->WaitForStatus());
    EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
    const auto opened = host.recorder->EventsNamed("opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].String("source"), "y4m");
    EXPECT_EQ(opened[0].Number("frameRate"), 25);
    std::int32_t w = 0, h = 0;
    const auto pixels = host.recorder->LastPixels(w, h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    const unsigned char* left = &pixels[(24 * 64 + 10) * 4];
    const unsigned char* right = &pixels[(24 * 64 + 50) * 4];
    EXPECT_LE(left[0], 3);
    EXPECT_LE(left[1], 3);
    EXPECT_GE(left[2], 252);
    EXPECT_LE(right[0], 3);
    EXPECT_GE(right[1], 252);
    EXPECT_LE(right[2], 3);
    const auto progress = host.recorder->EventsNamed("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Number("frames"), 10) << progress.back().text;
    EXPECT_EQ(progress.back().Number("dropped"), 0) << progress.back().text;
  }
  std::remove(path.c_str());
}

// Pixels twice as wide as high: the frames arrive twice as wide, as they
// are meant to be seen.
TEST(PlayerApp, Y4mFramesArriveInTheirDisplaySize) {
  const std::string path = WriteRedGreenY4m("-wide.y4m", "2:1");
  {
    Host host;
    host->PlayFile(2, PathDocument(path).c_str());
    ASSERT_TRUE(host.recorder->WaitForTextEvent("opened"));
    ASSERT_TRUE(host.recorder->WaitForFrames(1));
    const auto opened = host.recorder->EventsNamed("opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].String("sampleAspectRatio"), "2:1");
    EXPECT_EQ(opened[0].Number("displayWidth"), 128);
    EXPECT_EQ(opened[0].Number("outputWidth"), 128);
    std::int32_t w = 0, h = 0;
    const auto pixels = host.recorder->LastPixels(w, h);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 48);
    EXPECT_GE(pixels[(24 * 128 + 60) * 4 + 2], 252) << "red up to the middle";
    EXPECT_GE(pixels[(24 * 128 + 68) * 4 + 1], 252) << "green from it";
  }
  std::remove(path.c_str());
}

// The file: URL of a local path, every byte but the unreserved ones escaped
// (the scheme in capitals: URLs take it in any case).
std::string FileUrl(const std::string& path) {
  std::string url = path[0] == '/' ? "FILE://" : "FILE:///";
  for (const char c : path) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~/:", c) != nullptr;
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
    url += c == '\\' ? std::string("/") : plain ? std::string(1, c) : std::string(escaped);
  }
  return url;
}

// A percent-encoded file: URL names the file with a blank in its name; on
// Windows "file:///C:/..." names drive C:. Y4M is read by the built-in
// source, and by FFmpeg under a name only FFmpeg takes.
TEST(PlayerApp, PlaysFileUrlsWithEscapes) {
  const struct {
    const char* name;
    const char* source;
  } cases[] = {{" a b.y4m", "y4m"}, {" a b.clip", OZQ_WITH_FFMPEG ? "ffmpeg" : nullptr}};
  for (const auto& c : cases) {
    if (c.source == nullptr) continue;
    const std::string path = WriteRedGreenY4m(c.name);
    const std::string url = FileUrl(path);
    SCOPED_TRACE(url);
    ASSERT_NE(url.find("%20"), std::string::npos);
    {
      Host host;
      host->SendCommand("SetInitStatus", R"({"fast": true})");
      host->SendCommand("Play", UrlDocument(url).c_str());
      ASSERT_TRUE(host.recorder->WaitForStatus());
      EXPECT_EQ(host.recorder->Statuses(), std::vector<std::int32_t>{StatusEndOfMedia});
      const auto opened = host.recorder->EventsNamed("opened");
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].String("source"), c.source);
      EXPECT_GE(host.recorder->FrameCount(), 1u);
    }
    std::remove(path.c_str());
  }
}

}  // namespace
