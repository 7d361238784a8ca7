// The reference player's pure pieces: document and command parsing, fitting
// and scaling, the test pattern, Y4M reading and YUV conversion, HLS
// variants, pacing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Process.h"
#include "platform/Text.h"
#include "playerapp/ClampedNumber.h"
#include "playerapp/FrameWriter.h"
#include "playerapp/HlsVariants.h"
#include "playerapp/LocalFile.h"
#include "playerapp/OpenRequest.h"
#include "playerapp/PatternSource.h"
#include "playerapp/PlaybackClock.h"
#include "playerapp/PlayerArguments.h"
#include "playerapp/PlayerCommand.h"
#include "playerapp/Scaler.h"
#include "playerapp/SourceFactory.h"
#include "playerapp/Y4mSource.h"
#include "playerapp/YuvConverter.h"
#include "tests/support/Platform.h"

namespace {

// A source of `url` whose frames may fill the whole frame block.
SourceOptions Options(const std::string& url) {
  SourceOptions options;
  options.url = url;
  options.maxPixelBytes = FrameWriter::kMaxPixelBytes;
  return options;
}

TEST(PlayerArguments, ParsesTheLibrarysCommandLineAndNothingElse) {
  struct Case {
    const char16_t* line;
    bool ok;
  } cases[] = {
      {u"/ipc N /pid 42 /videoinfo e30= /initstatus e30=", true},
      {u"/ipc N /pid 42 /videoinfo  /initstatus e30=", true},  // an empty document
      {u"/initstatus e30= /videoinfo e30= /pid 0 /ipc N", true},
      {u"C:\\p\\ZQVideoPlayer.exe /ipc N /pid 4294967295 /videoinfo  /initstatus ", true},
      {u"/ipc N", false},
      {u"/ipc N /pid 1 /videoinfo e30=", false},
      {u"", false},
      {u"--help", false},
      {u"/ipc", false},
      {u"/ipc  /pid 1 /videoinfo  /initstatus ", false},
      {u"/pid 1 /videoinfo e30=", false},
      {u"/ipc N /pid", false},
      {u"/ipc N /pid 4294967296 /videoinfo  /initstatus ", false},
      {u"/ipc N /pid -1 /videoinfo  /initstatus ", false},
      {u"/ipc N /pid 12x /videoinfo  /initstatus ", false},
      {u"/ipc N /pid 1 /videoinfo e30 /initstatus ", false},
      {u"/ipc N /pid 1 /videoinfo  /initstatus !!!!", false},
      {u"/ipc N /ipc M /pid 1 /videoinfo  /initstatus ", false},
      {u"/ipc N /pid 1 /videoinfo  /initstatus  /bogus 1", false},
      {u"/ipc N /pid 1 /videoinfo  /initstatus  extra", false},
  };
  for (const Case& c : cases) {
    PlayerArguments arguments;
    EXPECT_EQ(ParsePlayerArguments(c.line, arguments), c.ok) << platform::Utf16ToUtf8(c.line);
  }
  PlayerArguments arguments;
  ASSERT_TRUE(ParsePlayerArguments(u"/ipc N /pid 42 /videoinfo e30= /initstatus eyJhIjoxfQ==", arguments));
  EXPECT_EQ(arguments.ipcName, u"N");
  EXPECT_EQ(arguments.hostPid, 42u);
  EXPECT_EQ(arguments.videoInfo, "{}");
  EXPECT_EQ(arguments.initStatus, "{\"a\":1}");
}

TEST(OpenRequest, ReadsEachOpenDocument) {
  struct Case {
    const char* json;
    bool ok;
    const char* url;
    const char* variant;
  } cases[] = {
      {R"({"videourl":"pattern:64x36@30"})", true, "pattern:64x36@30", ""},
      {R"({"path":"/m/a.mp4","url":"http://x/y","file":3})", true, "/m/a.mp4", ""},
      {R"({"url":"http://x/y.m3u8","file":1})", true, "http://x/y.m3u8", ""},
      {R"({"playurl":"rtmp://h/live/s","src":"","wze":"","uid":"u","sid":"s","vbrname":"hd",)"
       R"("platform":"p","client_type":3,"statLogExtraInfo":""})", true, "rtmp://h/live/s", "hd"},
      {R"({"file":7})", false, "", ""},
      {R"({"videourl":""})", false, "", ""},
      {R"({"videourl":5})", false, "", ""},
      {R"(["videourl","x"])", false, "", ""},
      {"not json", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    OpenRequest request;
    EXPECT_EQ(ParseOpenRequest(c.json, request), c.ok) << c.json;
    EXPECT_EQ(request.url, c.url) << c.json;
    EXPECT_EQ(request.variant, c.variant) << c.json;
  }
}

// Messages name the source without the secrets that a URL may carry.
TEST(OpenRequest, UrlsInMessagesLeaveOutUserAndPassword) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:secret@example.com:8080/a.mp4", "http://example.com:8080/a.mp4"},
      {"rtmp://user@live.example/app/key", "rtmp://live.example/app/key"},
      {"https://u:p@host", "https://host"},
      {"https://u:p%40x@host/?q=a@b", "https://host/?q=a@b"},
      {"http://host/path@not-a-user", "http://host/path@not-a-user"},
      {"http://host/", "http://host/"},
      {"/videos/me@home.mp4", "/videos/me@home.mp4"},
      {"pattern:64x36@30", "pattern:64x36@30"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlForMessages(c.url), c.shown) << c.url;
}

TEST(OpenRequest, InitialStatusKeepsDefaultsForBadMembers) {
  InitialStatus s = ParseInitialStatus(R"({"position":12.5,"volume":0.25,"paused":true,"loopCount":-1,"fast":true})");
  EXPECT_DOUBLE_EQ(s.position, 12.5);
  EXPECT_DOUBLE_EQ(s.volume, 0.25);
  EXPECT_TRUE(s.paused);
  EXPECT_EQ(s.loopCount, -1);
  EXPECT_TRUE(s.fast);

  for (const char* json : {"{}", "", "[1]", R"({"position":-3,"volume":2,"paused":1,"loopCount":-5,"fast":"yes"})"}) {
    s = ParseInitialStatus(json);
    EXPECT_DOUBLE_EQ(s.position, 0.0) << json;
    EXPECT_DOUBLE_EQ(s.volume, 1.0) << json;
    EXPECT_FALSE(s.paused) << json;
    EXPECT_EQ(s.loopCount, 0) << json;
    EXPECT_FALSE(s.fast) << json;
  }
}

TEST(ClampedNumber, SaturatesWhatDoesNotFit) {
  EXPECT_EQ(ClampToInt<std::int64_t>(1e300), INT64_MAX);
  EXPECT_EQ(ClampToInt<std::int64_t>(-1e300), INT64_MIN);
  EXPECT_EQ(ClampToInt<std::int64_t>(9.3e18), INT64_MAX);
  EXPECT_EQ(ClampToInt<std::int64_t>(4e44, 0, 100), 100);
  EXPECT_EQ(ClampToInt<std::int32_t>(-2.5e9), INT32_MIN);
  EXPECT_EQ(ClampToInt<std::int32_t>(2147483646.9), 2147483646);
  EXPECT_EQ(ClampToInt<std::int32_t>(-7.9), -7);
  EXPECT_EQ(ClampToInt<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(ClampToInt<std::int32_t>(std::nan(""), 5, 9), 5);
  EXPECT_EQ(ClampToFloat(1e39), std::numeric_limits<float>::max());
  EXPECT_EQ(ClampToFloat(-1e300), std::numeric_limits<float>::lowest());
  EXPECT_EQ(ClampToFloat(1.5), 1.5f);
}

TEST(OpenRequest, HugeNumbersSaturate) {
  OpenRequest request;
  ASSERT_TRUE(ParseOpenRequest(R"({"path":"a.mp4","file":1e300})", request));
  EXPECT_EQ(request.fileNumber, INT32_MAX);
  ASSERT_TRUE(ParseOpenRequest(R"({"path":"a.mp4","file":-4e44})", request));
  EXPECT_EQ(request.fileNumber, INT32_MIN);
  const InitialStatus s = ParseInitialStatus(R"({"position":4e44,"loopCount":1e300})");
  EXPECT_DOUBLE_EQ(s.position, 4e44);  // the source clamps it to its end
  EXPECT_EQ(s.loopCount, INT32_MAX);
  EXPECT_EQ(ParsePlayerCommand("SetLoopCount", R"({"loopCount":2147483647})").loopCount, INT32_MAX);
}

TEST(PlayerCommand, ParsesTheLibraryPayloads) {
  using Kind = PlayerCommand::Kind;
  struct Case {
    const char* name;
    const char* payload;
    Kind kind;
    double number;
    int loopCount;
    const char* text;
  } cases[] = {
      {"Stop", "", Kind::Stop, 0, 0, ""},
      {"Pause", "", Kind::Pause, 0, 0, ""},
      {"Resume", "{}", Kind::Resume, 0, 0, ""},
      {"Refresh", "", Kind::Refresh, 0, 0, ""},
      {"StepFrame", "", Kind::StepFrame, 0, 0, ""},
      {"StepFrame", "{}", Kind::StepFrame, 0, 0, ""},
      {"Seek", R"({"value": 12.50})", Kind::Seek, 12.5, 0, ""},
      {"Seek", R"({"value": -1.00})", Kind::Seek, 0, 0, ""},
      {"SetVolume", R"({"value": 0.50})", Kind::SetVolume, 0.5, 0, ""},
      {"SetVolume", R"({"value": 7})", Kind::SetVolume, 1.0, 0, ""},
      {"SetLoopCount", R"({"loopCount": 2})", Kind::SetLoopCount, 0, 2, ""},
      {"SetLoopCount", R"({"loopCount": -1})", Kind::SetLoopCount, 0, -1, ""},
      {"SetVbr", R"({"vbr":"hd"})", Kind::SetVbr, 0, 0, "hd"},
      {"SetVbr", R"({"vbr":800000})", Kind::SetVbr, 0, 0, "800000"},
      // Unusable payloads and names are answered, not guessed at.
      {"Seek", "", Kind::Unknown, 0, 0, nullptr},
      {"Seek", R"({"value":"3"})", Kind::Unknown, 0, 0, nullptr},
      {"SetVolume", R"({"volume":0.5})", Kind::Unknown, 0, 0, nullptr},
      {"SetLoopCount", R"({"loopCount": -2})", Kind::Unknown, 0, 0, nullptr},
      {"SetLoopCount", R"({"loopCount": 1.5})", Kind::Unknown, 0, 0, nullptr},
      {"SetVbr", R"({"vbr":""})", Kind::Unknown, 0, 0, nullptr},
      {"SetVbr", R"({"vbr":"hd)", Kind::Unknown, 0, 0, nullptr},
      {"stop", "", Kind::Unknown, 0, 0, "unknown command: stop"},
      {"Step", "", Kind::Unknown, 0, 0, "unknown command: Step"},
      {"Frobnicate", "{}", Kind::Unknown, 0, 0, "unknown command: Frobnicate"},
  };
  for (const Case& c : cases) {
    const PlayerCommand command = ParsePlayerCommand(c.name, c.payload);
    EXPECT_EQ(command.kind, c.kind) << c.name << " " << c.payload;
    EXPECT_DOUBLE_EQ(command.number, c.number) << c.name << " " << c.payload;
    EXPECT_EQ(command.loopCount, c.loopCount) << c.name << " " << c.payload;
    if (c.text != nullptr) {
      EXPECT_EQ(command.text, c.text) << c.name << " " << c.payload;
    }
    if (c.kind == Kind::Unknown) {
      EXPECT_FALSE(command.text.empty()) << c.name << " " << c.payload;
    }
  }
}

TEST(Scaler, FitKeepsFramesThatFitAndShrinksOthersKeepingTheAspect) {
  const std::uint64_t block = FrameWriter::kMaxPixelBytes;
  struct Case {
    int w, h, fitW, fitH;
  } cases[] = {
      {3840, 2160, 3840, 2160},
      {4096, 2047, 4096, 2047},  // 33538048 bytes: fits
      {4096, 2048, 4095, 2047},  // one row too many for the block
      {8192, 8192, 2896, 2896},
      {7680, 4320, 3861, 2172},
      {1, 1, 1, 1},
      {0, 10, 0, 0},
      {10, -1, 0, 0},
  };
  for (const Case& c : cases) {
    const FrameSize fit = Scaler::Fit(c.w, c.h, block);
    EXPECT_EQ(fit.width, c.fitW) << c.w << "x" << c.h;
    EXPECT_EQ(fit.height, c.fitH) << c.w << "x" << c.h;
    if (fit.width > 0) {
      EXPECT_LE(static_cast<std::uint64_t>(fit.width) * fit.height * 4, block);
    }
  }
  // Extreme shapes keep at least one pixel a side.
  const FrameSize thin = Scaler::Fit(16384, 1, 100);
  EXPECT_EQ(thin.width, 25);
  EXPECT_EQ(thin.height, 1);
}

TEST(Scaler, DownscaleSamplesPixelCentres) {
  // 4x2 source of distinct pixels to 2x1: the centres fall on source (1,1)
  // and (3,1).
  std::vector<unsigned char> source(4 * 2 * 4);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> target(2 * 1 * 4, 0xEE);
  Scaler::Downscale(source.data(), FrameSize{4, 2}, target.data(), FrameSize{2, 1});
  const std::vector<unsigned char> expected = {20, 21, 22, 23, 28, 29, 30, 31};
  EXPECT_EQ(target, expected);
}

TEST(PatternSource, ParsesUrls) {
  struct Case {
    const char* url;
    bool ok;
    int w, h;
    double fps, duration;
  } cases[] = {
      {"pattern:", true, 640, 360, 30, -1},
      {"pattern:640x360@30,d=5", true, 640, 360, 30, 5},
      {"pattern:1280x720", true, 1280, 720, 30, -1},
      {"pattern:@29.97", true, 640, 360, 29.97, -1},
      {"pattern:16x16@1000,d=0.25", true, 16, 16, 1000, 0.25},
      {"pattern:0x10", false, 0, 0, 0, 0},
      {"pattern:16385x10", false, 0, 0, 0, 0},
      {"pattern:10x10@0", false, 0, 0, 0, 0},
      {"pattern:10x10@1001", false, 0, 0, 0, 0},
      {"pattern:10x", false, 0, 0, 0, 0},
      {"pattern:10x10@30,d=0", false, 0, 0, 0, 0},
      {"pattern:10x10@30,loop", false, 0, 0, 0, 0},
      {"pattern:10x10@30,", false, 0, 0, 0, 0},
      {"Pattern:10x10", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PatternParams params;
    EXPECT_EQ(PatternSource::ParseUrl(c.url, params), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(params.width, c.w) << c.url;
    EXPECT_EQ(params.height, c.h) << c.url;
    EXPECT_DOUBLE_EQ(params.frameRate, c.fps) << c.url;
    EXPECT_DOUBLE_EQ(params.duration, c.duration) << c.url;
  }
}

TEST(PatternSource, FramesAreDeterministicAndCarryTheirNumber) {
  struct Size {
    int w, h;
  } sizes[] = {{640, 360}, {16, 8}, {333, 97}};
  for (const Size& s : sizes) {
    std::vector<unsigned char> a(static_cast<std::size_t>(s.w) * s.h * 4), b(a.size());
    for (std::int64_t index : {0, 1, 2, 1000, 65535}) {
      PatternSource::Render(index, s.w, s.h, 30, a.data());
      PatternSource::Render(index, s.w, s.h, 30, b.data());
      EXPECT_EQ(a, b) << s.w << "x" << s.h << " frame " << index;
      EXPECT_EQ(PatternSource::ReadIndex(a.data(), s.w, s.h), index) << s.w << "x" << s.h;
    }
    // Bar colours at each bar's centre, on the first row and the last bar row.
    PatternSource::Render(7, s.w, s.h, 30, a.data());
    for (int bar = 0; bar < 8; ++bar) {
      unsigned char bgr[3];
      PatternSource::BarColour(bar, bgr);
      const int x = (2 * bar + 1) * s.w / 16;
      for (int y : {0, s.h * 3 / 4 - 1}) {
        const unsigned char* p = &a[(static_cast<std::size_t>(y) * s.w + x) * 4];
        EXPECT_EQ(p[0], bgr[0]);
        EXPECT_EQ(p[1], bgr[1]);
        EXPECT_EQ(p[2], bgr[2]);
        EXPECT_EQ(p[3], 255);
      }
    }
  }
  // The square moves: two frames a second apart differ in the motion band.
  std::vector<unsigned char> first(640 * 360 * 4), later(first.size());
  PatternSource::Render(0, 640, 360, 30, first.data());
  PatternSource::Render(30, 640, 360, 30, later.data());
  const std::size_t band = static_cast<std::size_t>(360 * 3 / 4 + 5) * 640 * 4;
  EXPECT_NE(0, std::memcmp(&first[band], &later[band], 640 * 4));
}

TEST(PatternSource, ReadsFramesToTheEndAndSeeks) {
  SourceOptions options = Options("pattern:64x36@10,d=1");
  PatternSource source(options);
  ASSERT_TRUE(source.Open());
  VideoFrame frame;
  int frames = 0;
  while (source.Read(frame) == FrameSource::ReadResult::Frame) {
    EXPECT_EQ(PatternSource::ReadIndex(frame.Pixels().data(), 64, 36), frames);
    EXPECT_DOUBLE_EQ(frame.position, frames / 10.0);
    ++frames;
  }
  EXPECT_EQ(frames, 10);
  ASSERT_TRUE(source.Seek(0.55));
  ASSERT_EQ(source.Read(frame), FrameSource::ReadResult::Frame);
  EXPECT_EQ(PatternSource::ReadIndex(frame.Pixels().data(), 64, 36), 6);
}

TEST(PatternSource, SeeksFarPastTheEndEndAndBeforeTheStartStart) {
  SourceOptions options = Options("pattern:64x36@10,d=1");
  PatternSource source(options);
  ASSERT_TRUE(source.Open());
  VideoFrame frame;
  for (double far : {1e300, 4e44, 1e19, 9.3e17, HUGE_VAL}) {
    ASSERT_TRUE(source.Seek(far));
    EXPECT_EQ(source.Read(frame), FrameSource::ReadResult::End) << far;
  }
  for (double before : {-1e300, -1.0}) {
    ASSERT_TRUE(source.Seek(before));
    ASSERT_EQ(source.Read(frame), FrameSource::ReadResult::Frame);
    EXPECT_EQ(PatternSource::ReadIndex(frame.Pixels().data(), 64, 36), 0) << before;
  }

  // An endless pattern at a slow rate and a huge position still plays.
  options.url = "pattern:64x36@0.001";
  PatternSource endless(options);
  ASSERT_TRUE(endless.Open());
  ASSERT_TRUE(endless.Seek(1e300));
  EXPECT_EQ(endless.Read(frame), FrameSource::ReadResult::Frame);
  options.url = "pattern:64x36@30,d=99999999999999";
  PatternSource longest(options);
  ASSERT_TRUE(longest.Open());
  ASSERT_TRUE(longest.Seek(1e300));
  EXPECT_EQ(longest.Read(frame), FrameSource::ReadResult::End);
}

TEST(PatternSource, ScalesFramesThatDoNotFit) {
  SourceOptions options;
  options.url = "pattern:320x180@30";
  options.maxPixelBytes = 160 * 90 * 4;
  PatternSource source(options);
  ASSERT_TRUE(source.Open());
  VideoFrame frame;
  ASSERT_EQ(source.Read(frame), FrameSource::ReadResult::Frame);
  EXPECT_EQ(frame.size.width, 160);
  EXPECT_EQ(frame.size.height, 90);
  EXPECT_EQ(frame.Pixels().size(), 160u * 90 * 4);
  EXPECT_EQ(PatternSource::ReadIndex(frame.Pixels().data(), 160, 90), 0);
}

TEST(Y4mSource, ParsesHeaders) {
  struct Case {
    const char* line;
    bool ok;
    int w, h, num, den, shiftX, shiftY;
    bool grey, full;
    std::uint64_t frameBytes;
    std::int32_t aspectNum = 1, aspectDen = 1;
  } cases[] = {
      {"YUV4MPEG2 W640 H360 F30:1 Ip A1:1 C420jpeg", true, 640, 360, 30, 1, 1, 1, false, false, 640 * 360 * 3 / 2},
      {"YUV4MPEG2 W720 H576 A64:45", true, 720, 576, 25, 1, 1, 1, false, false, 720 * 576 * 3 / 2, 64, 45},
      {"YUV4MPEG2 W4 H4 A0:0", true, 4, 4, 25, 1, 1, 1, false, false, 24},
      {"YUV4MPEG2 W4 H4 A2", true, 4, 4, 25, 1, 1, 1, false, false, 24},
      {"YUV4MPEG2 W5 H3 F30000:1001", true, 5, 3, 30000, 1001, 1, 1, false, false, 15 + 2 * 3 * 2},
      {"YUV4MPEG2 W4 H4 C422", true, 4, 4, 25, 1, 1, 0, false, false, 16 + 2 * 2 * 4},
      {"YUV4MPEG2 W4 H4 C444 XCOLORRANGE=FULL", true, 4, 4, 25, 1, 0, 0, false, true, 48},
      {"YUV4MPEG2 W4 H4 Cmono", true, 4, 4, 25, 1, 1, 1, true, false, 16},
      {"YUV4MPEG2 W4 H4 C420p10", false, 0, 0, 0, 0, 0, 0, false, false, 0},
      {"YUV4MPEG2 W4 F25:1", false, 0, 0, 0, 0, 0, 0, false, false, 0},
      {"YUV4MPEG2 W0 H4", false, 0, 0, 0, 0, 0, 0, false, false, 0},
      {"YUV4MPEG2 W4 H4 F25:0", false, 0, 0, 0, 0, 0, 0, false, false, 0},
      {"YUV4MPEG3 W4 H4", false, 0, 0, 0, 0, 0, 0, false, false, 0},
      {"YUV4MPEG2W4 H4", false, 0, 0, 0, 0, 0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    Y4mHeader header;
    std::string why;
    EXPECT_EQ(Y4mSource::ParseHeader(c.line, header, why), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.line;
      continue;
    }
    EXPECT_EQ(header.width, c.w) << c.line;
    EXPECT_EQ(header.height, c.h) << c.line;
    EXPECT_EQ(header.rateNumerator, c.num) << c.line;
    EXPECT_EQ(header.rateDenominator, c.den) << c.line;
    EXPECT_EQ(header.chromaShiftX, c.shiftX) << c.line;
    EXPECT_EQ(header.chromaShiftY, c.shiftY) << c.line;
    EXPECT_EQ(header.grey, c.grey) << c.line;
    EXPECT_EQ(header.fullRange, c.full) << c.line;
    EXPECT_EQ(header.FrameBytes(), c.frameBytes) << c.line;
    EXPECT_EQ(header.aspectNumerator, c.aspectNum) << c.line;
    EXPECT_EQ(header.aspectDenominator, c.aspectDen) << c.line;
  }
}

TEST(YuvConverter, ConvertsKnownColours) {
  constexpr YuvMatrix k601 = YuvMatrix::kBt601, k709 = YuvMatrix::kBt709;
  struct Case {
    int y, u, v;
    YuvMatrix matrix;
    bool full;
    int b, g, r;
  } cases[] = {
      {16, 128, 128, k601, false, 0, 0, 0},
      {235, 128, 128, k601, false, 255, 255, 255},
      {81, 90, 240, k601, false, 0, 0, 255},    // red
      {145, 54, 34, k601, false, 1, 255, 0},    // green
      {41, 240, 110, k601, false, 255, 0, 0},   // blue
      {0, 128, 128, k601, true, 0, 0, 0},
      {255, 128, 128, k601, true, 255, 255, 255},
      {76, 85, 255, k601, true, 0, 0, 254},     // red, full range
      {16, 128, 128, k709, false, 0, 0, 0},
      {235, 128, 128, k709, false, 255, 255, 255},
      {63, 102, 240, k709, false, 0, 0, 255},   // red
      {173, 42, 26, k709, false, 0, 255, 0},    // green
      {32, 240, 118, k709, false, 255, 0, 0},   // blue
      {54, 99, 255, k709, true, 0, 0, 255},     // red, full range
      {93, 177, 96, k709, false, 192, 96, 32},  // the colour clips' patch
  };
  for (const Case& c : cases) {
    unsigned char bgr[3];
    YuvConverter::PixelToBgr(c.y, c.u, c.v, c.matrix, c.full, bgr);
    EXPECT_NEAR(bgr[0], c.b, 2) << c.y << "," << c.u << "," << c.v;
    EXPECT_NEAR(bgr[1], c.g, 2) << c.y << "," << c.u << "," << c.v;
    EXPECT_NEAR(bgr[2], c.r, 2) << c.y << "," << c.u << "," << c.v;
  }
}

TEST(YuvConverter, SharesEachChromaSampleAcrossItsBlock) {
  // 4x2 4:2:0: Y all 128, the left chroma sample red-ish, the right one blue-ish.
  const unsigned char y[8] = {128, 128, 128, 128, 128, 128, 128, 128};
  const unsigned char u[2] = {90, 240};
  const unsigned char v[2] = {240, 110};
  YuvPlanes planes;
  planes.y = y;
  planes.u = u;
  planes.v = v;
  planes.yStride = 4;
  planes.chromaStride = 2;
  unsigned char out[4 * 2 * 4];
  YuvConverter::ToBgra(planes, 4, 2, YuvMatrix::kBt601, false, out);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 4; ++x) {
      const unsigned char* p = out + (row * 4 + x) * 4;
      unsigned char expected[3];
      YuvConverter::PixelToBgr(128, u[x / 2], v[x / 2], YuvMatrix::kBt601, false, expected);
      EXPECT_EQ(p[0], expected[0]);
      EXPECT_EQ(p[1], expected[1]);
      EXPECT_EQ(p[2], expected[2]);
      EXPECT_EQ(p[3], 255);
    }
  }
}

// ToBgra in 16-pixel steps where the CPU has them: the bytes of PixelToBgr,
// for every Y against U and V from 0 to 255 in steps of 3 in each matrix
// and range, and at every width around a step, odd sizes, padded rows and
// 4:2:2 included.
TEST(YuvConverter, WholePicturesGiveTheBytesOfSinglePixels) {
  std::printf("vector path: %s\n", YuvConverter::Vectorized() ? "yes" : "no");
  struct Layout {
    int width, height, chromaShiftY, padding;
  };
  std::vector<Layout> layouts = {{256, 2, 1, 0}, {1, 1, 1, 0}, {33, 3, 1, 7}, {50, 4, 0, 3}, {641, 5, 1, 0}};
  for (int width = 14; width <= 34; ++width) layouts.push_back({width, 2, 1, 0});
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<unsigned char>(seed >> 24);
  };
  for (const YuvMatrix matrix : {YuvMatrix::kBt601, YuvMatrix::kBt709}) {
    for (const bool full : {false, true}) {
      for (const Layout& l : layouts) {
        const bool everyValue = l.width == 256;
        const int chromaWidth = (l.width + 1) / 2;
        const int chromaRows = (l.height + l.chromaShiftY) >> l.chromaShiftY;
        const std::size_t yStride = l.width + l.padding, chromaStride = chromaWidth + l.padding;
        std::vector<unsigned char> y(yStride * l.height), u(chromaStride * chromaRows), v(u.size());
        std::vector<unsigned char> out(static_cast<std::size_t>(l.width) * l.height * 4);
        YuvPlanes planes;
        planes.y = y.data();
        planes.u = u.data();
        planes.v = v.data();
        planes.yStride = yStride;
        planes.chromaStride = chromaStride;
        planes.chromaShiftY = l.chromaShiftY;
        // Every Y against one U,V pair per picture; the other layouts take
        // random planes.
        for (int uv = 0; uv < (everyValue ? 86 * 86 : 8); ++uv) {
          for (std::size_t i = 0; i < y.size(); ++i) y[i] = everyValue ? static_cast<unsigned char>(i) : next();
          for (std::size_t i = 0; i < u.size(); ++i) {
            u[i] = everyValue ? static_cast<unsigned char>(uv / 86 * 3) : next();
            v[i] = everyValue ? static_cast<unsigned char>(uv % 86 * 3) : next();
          }
          YuvConverter::ToBgra(planes, l.width, l.height, matrix, full, out.data());
          for (int row = 0; row < l.height; ++row) {
            for (int x = 0; x < l.width; ++x) {
              const std::size_t c = (row >> l.chromaShiftY) * chromaStride + x / 2;
              const int yv = y[row * yStride + x], uv8 = u[c], vv = v[c];
              unsigned char expected[3];
              YuvConverter::PixelToBgr(yv, uv8, vv, matrix, full, expected);
              const unsigned char* got = &out[(static_cast<std::size_t>(row) * l.width + x) * 4];
              if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2] || got[3] != 255) {
                ADD_FAILURE() << YuvMatrixName(matrix) << (full ? " full" : " limited") << " " << l.width << "x"
                              << l.height << " at " << x << "," << row << ": Y " << yv << " U " << uv8 << " V "
                              << vv << " gave " << int{got[0]} << "," << int{got[1]} << "," << int{got[2]} << ","
                              << int{got[3]} << ", one by one " << int{expected[0]} << "," << int{expected[1]}
                              << "," << int{expected[2]};
                return;
              }
            }
          }
        }
      }
    }
  }
}

// Writes a 4:2:0 Y4M clip whose frame n has Y = 16 + n everywhere.
std::string WriteY4m(const std::string& name, int frames, const std::string& frameHeader = "FRAME") {
  const std::string path =
      (std::filesystem::temp_directory_path() / (name + std::to_string(platform::CurrentProcessId()) + ".y4m"))
          .string();
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W8 H4 F10:1 Ip A1:1 C420jpeg\n";
  for (int n = 0; n < frames; ++n) {
    out << frameHeader << "\n";
    out << std::string(32, static_cast<char>(16 + n)) << std::string(16, static_cast<char>(128));
  }
  return path;
}

TEST(Y4mSource, ReadsFramesSeeksAndEnds) {
  for (const char* frameHeader : {"FRAME", "FRAME Ip"}) {
    const std::string path = WriteY4m("ozq-y4m-unit", 5, frameHeader);
    SourceOptions options = Options(path);
    auto source = CreateBuiltinSource(options);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Open()) << source->Error().message;
    EXPECT_EQ(source->Info().width, 8);
    EXPECT_DOUBLE_EQ(source->Info().frameRate, 10.0);
    VideoFrame frame;
    auto grey = [&] {
      const std::vector<unsigned char> pixels = frame.Pixels();
      return pixels.empty() ? -1 : static_cast<int>(pixels[0]);
    };
    unsigned char expected[3];
    for (int n = 0; n < 5; ++n) {
      ASSERT_EQ(source->Read(frame), FrameSource::ReadResult::Frame) << frameHeader;
      YuvConverter::PixelToBgr(16 + n, 128, 128, YuvMatrix::kBt601, false, expected);
      EXPECT_EQ(grey(), expected[0]) << frameHeader << " frame " << n;
      EXPECT_DOUBLE_EQ(frame.position, n / 10.0);
    }
    EXPECT_EQ(source->Read(frame), FrameSource::ReadResult::End);
    ASSERT_TRUE(source->Seek(0.3));
    ASSERT_EQ(source->Read(frame), FrameSource::ReadResult::Frame);
    YuvConverter::PixelToBgr(16 + 3, 128, 128, YuvMatrix::kBt601, false, expected);
    EXPECT_EQ(grey(), expected[0]) << frameHeader;
    ASSERT_TRUE(source->Seek(0.0));
    ASSERT_EQ(source->Read(frame), FrameSource::ReadResult::Frame);
    YuvConverter::PixelToBgr(16, 128, 128, YuvMatrix::kBt601, false, expected);
    EXPECT_EQ(grey(), expected[0]) << frameHeader;
    for (double far : {100.0, 1e300, 4e44, HUGE_VAL}) {
      ASSERT_TRUE(source->Seek(far));
      EXPECT_EQ(source->Read(frame), FrameSource::ReadResult::End) << far;
    }
    ASSERT_TRUE(source->Seek(-1e300));
    ASSERT_EQ(source->Read(frame), FrameSource::ReadResult::Frame);
    YuvConverter::PixelToBgr(16, 128, 128, YuvMatrix::kBt601, false, expected);
    EXPECT_EQ(grey(), expected[0]) << frameHeader;
    source.reset();
    std::remove(path.c_str());
  }
}

// Y4M names no matrix: HD is read as BT.709, smaller pictures as BT.601,
// and "opened" says it was assumed.
TEST(Y4mSource, ConvertsByTheMatrixItsSizeSuggests) {
  const struct {
    int width, height;
    YuvMatrix matrix;
    const char* name;
  } cases[] = {{1280, 720, YuvMatrix::kBt709, "bt709"}, {640, 360, YuvMatrix::kBt601, "bt601"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ozq-y4m-matrix" + std::to_string(platform::CurrentProcessId()) + ".y4m"))
                                 .string();
    {
      std::ofstream out(path, std::ios::binary);
      out << "YUV4MPEG2 W" << c.width << " H" << c.height << " F25:1 Ip A1:1 C444\nFRAME\n";
      const std::size_t plane = static_cast<std::size_t>(c.width) * c.height;
      out << std::string(plane, static_cast<char>(93)) << std::string(plane, static_cast<char>(177))
          << std::string(plane, static_cast<char>(96));
    }
    SourceOptions options = Options(path);
    auto source = CreateBuiltinSource(options);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Open()) << source->Error().message;
    EXPECT_EQ(source->Info().colorMatrix, c.name);
    EXPECT_TRUE(source->Info().colorMatrixAssumed);
    EXPECT_EQ(source->Info().colorRange, "limited");
    VideoFrame frame;
    ASSERT_EQ(source->Read(frame), FrameSource::ReadResult::Frame);
    const std::vector<unsigned char> pixels = frame.Pixels();
    ASSERT_FALSE(pixels.empty());
    unsigned char expected[3];
    YuvConverter::PixelToBgr(93, 177, 96, c.matrix, false, expected);
    EXPECT_EQ(pixels[0], expected[0]);
    EXPECT_EQ(pixels[1], expected[1]);
    EXPECT_EQ(pixels[2], expected[2]);
    source.reset();
    std::remove(path.c_str());
  }
}

// Names reach the sources as UTF-8, as the open document carries them; on
// Windows a narrow name read in the ANSI code page misses the file. The
// built-in Y4M source by its extension, and FFmpeg for the same bytes under
// a name only FFmpeg takes (in a build without it, nothing takes that one).
TEST(LocalFile, SourcesOpenNamesBeyondAscii) {
  namespace fs = std::filesystem;
  const struct {
    const char* extension;
    const char* kind;
  } cases[] = {{".y4m", "y4m"}, {".clip", OZQ_WITH_FFMPEG ? "ffmpeg" : nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const fs::path file = fs::temp_directory_path() /
                          fs::u8path("ozq-\xc3\xa9t\xc3\xa9-\xe6\x98\xa0\xe5\x83\x8f-" +
                                     std::to_string(platform::CurrentProcessId()) + c.extension);
    {
      std::ofstream out(file, std::ios::binary);
      out << "YUV4MPEG2 W8 H4 F10:1 Ip A1:1 C420jpeg\nFRAME\n" << std::string(32, '\x50') << std::string(16, '\x80');
    }
    auto source = CreateFrameSource(Options(file.u8string()));
    if (c.kind == nullptr) {
      EXPECT_EQ(source, nullptr);
    } else {
      ASSERT_NE(source, nullptr);
      ASSERT_TRUE(source->Open()) << source->Error().message;
      EXPECT_EQ(source->Info().kind, c.kind);
      VideoFrame frame;
      EXPECT_EQ(source->Read(frame), FrameSource::ReadResult::Frame);
      source.reset();
    }
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Plain paths stay as they are; file: URLs are decoded, refused when they
// cannot name a local file.
TEST(LocalFile, MapsUrlsToLocalFiles) {
  const char* const kRefused = "\x01";
  const struct {
    const char* url;
    const char* path;  // nullptr: not a local file
  } cases[] = {
      {"/tmp/a b.mp4", "/tmp/a b.mp4"},
      {"/tmp/100%.mp4", "/tmp/100%.mp4"},  // no URL: "%" is a character
      {"clip.y4m", "clip.y4m"},
      {"pipe:0", "pipe:0"},  // a name, never FFmpeg's protocol
      {"file:///tmp/a%20b.mp4", "/tmp/a b.mp4"},
      {"FILE:///tmp/x.mp4", "/tmp/x.mp4"},
      {"File://localhost/tmp/x.mp4", "/tmp/x.mp4"},
      {"file:/tmp/x.mp4", "/tmp/x.mp4"},
      {"file:clip.y4m", "clip.y4m"},
      {"file:///tmp/%C3%A9t%c3%a9.mp4", "/tmp/\xc3\xa9t\xc3\xa9.mp4"},
      {"file:///tmp/a%2520b.mp4", "/tmp/a%20b.mp4"},  // decoded once
      {"file:///tmp/x.mp4?v=1#t=3", "/tmp/x.mp4"},
      {"file:///tmp/a%23b.mp4", "/tmp/a#b.mp4"},
      {"file:///tmp/100%.mp4", kRefused},
      {"file:///tmp/a%2.mp4", kRefused},
      {"file:///tmp/a%zz.mp4", kRefused},
      {"file:///tmp/a%00b.mp4", kRefused},
      {"file://server/share/x.mp4", kRefused},
      {"file://", kRefused},
      {"http://host/a%20b.mp4", nullptr},
      {"nosuchscheme://x/y", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const LocalName name = LocalNameOf(c.url);
    EXPECT_EQ(name.local, c.path != nullptr);
    if (c.path == kRefused) {
      EXPECT_NE(name.error.find(c.url), std::string::npos) << name.error;
    } else if (c.path != nullptr) {
      EXPECT_EQ(name.error, "");
      EXPECT_EQ(name.path, c.path);
    }
  }
  // A drive letter after the URL's slash is the Windows form of the path.
  EXPECT_EQ(LocalNameOf("file:///C:/x%20y.mp4").path, support::IsWindows() ? "C:/x y.mp4" : "/C:/x y.mp4");
  EXPECT_EQ(LocalNameOf("file:///dir/C:/x.mp4").path, "/dir/C:/x.mp4");
}

// An empty file is said to be empty, by the Y4M source and by FFmpeg.
TEST(LocalFile, EmptyFilesAreRefusedAsEmpty) {
  namespace fs = std::filesystem;
  for (const char* extension : {".y4m", ".mp4"}) {
    SCOPED_TRACE(extension);
    const fs::path file =
        fs::temp_directory_path() / ("ozq-empty-" + std::to_string(platform::CurrentProcessId()) + extension);
    std::ofstream(file, std::ios::binary).close();
    auto source = CreateFrameSource(Options(file.u8string()));
    if (source != nullptr) {
      EXPECT_FALSE(source->Open());
      EXPECT_EQ(source->Error().status, StatusCannotOpen);
      EXPECT_NE(source->Error().message.find("the file is empty"), std::string::npos) << source->Error().message;
    } else {
      EXPECT_FALSE(OZQ_WITH_FFMPEG) << "no source for " << extension;
    }
    source.reset();
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

TEST(Y4mSource, RefusesWhatItCannotRead) {
  SourceOptions options;
  options.maxPixelBytes = FrameWriter::kMaxPixelBytes;
  options.url = "/nonexistent/dir/clip.y4m";
  auto missing = CreateBuiltinSource(options);
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->Open());
  EXPECT_EQ(missing->Error().status, StatusCannotOpen);

  options.url = "http://host/clip.mp4";
  EXPECT_EQ(CreateBuiltinSource(options), nullptr);
}

// A header alone (36 bytes) whose size is absurd, or a big one with no
// frames behind it, fails or ends without taking the memory it names.
TEST(Y4mSource, HeaderSizesAreCheckedBeforeAnythingIsAllocated) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ozq-y4m-big" + std::to_string(platform::CurrentProcessId()) + ".y4m"))
          .string();
  struct Case {
    const char* header;
    bool opens;
  } cases[] = {
      {"YUV4MPEG2 W16384 H16384 F30:1 C444", false},
      {"YUV4MPEG2 W16385 H2 F30:1", false},
      {"YUV4MPEG2 W16384 H2049 F30:1 Cmono", false},
      {"YUV4MPEG2 W7680 H4320 F30:1 C444", true},
      {"YUV4MPEG2 W16384 H2 F30:1", true},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(path, std::ios::binary);
      out << c.header << "\n";
    }
    SourceOptions options = Options(path);
    Y4mSource source(options);
    EXPECT_EQ(source.Open(), c.opens) << c.header;
    if (!c.opens) {
      EXPECT_EQ(source.Error().status, StatusCannotOpen) << c.header;
      EXPECT_FALSE(source.Error().message.empty()) << c.header;
      continue;
    }
    VideoFrame frame;
    EXPECT_EQ(source.Read(frame), FrameSource::ReadResult::End) << c.header;
    {
      // A frame header with a cut-off frame behind it ends the clip too.
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << "FRAME\n" << std::string(100, '\x10');
    }
    Y4mSource cut(options);
    ASSERT_TRUE(cut.Open()) << c.header;
    EXPECT_EQ(cut.Read(frame), FrameSource::ReadResult::End) << c.header;
  }
  std::remove(path.c_str());
}

TEST(HlsVariants, ParsesMasterPlaylists) {
  const std::string master =
      "#EXTM3U\n"
      "#EXT-X-VERSION:3\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180,CODECS=\"avc1.42e00a,mp4a.40.2\",NAME=\"low\"\n"
      "low/index.m3u8\n"
      "\n"
      "#EXT-X-STREAM-INF:RESOLUTION=640x360,BANDWIDTH=1200000\r\n"
      "/abs/high.m3u8\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=64000\n"
      "http://other/audio.m3u8\n";
  const auto variants = HlsVariants::Parse(master, "http://127.0.0.1:8080/hls/master.m3u8?token=1");
  ASSERT_EQ(variants.size(), 3u);
  EXPECT_EQ(variants[0].name, "low");
  EXPECT_EQ(variants[0].bandwidth, 400000);
  EXPECT_EQ(variants[0].width, 320);
  EXPECT_EQ(variants[0].height, 180);
  EXPECT_EQ(variants[0].uri, "http://127.0.0.1:8080/hls/low/index.m3u8");
  EXPECT_EQ(variants[1].name, "360p");
  EXPECT_EQ(variants[1].uri, "http://127.0.0.1:8080/abs/high.m3u8");
  EXPECT_EQ(variants[2].name, "64k");
  EXPECT_EQ(variants[2].uri, "http://other/audio.m3u8");

  // Media playlists and other text have no variants.
  EXPECT_TRUE(HlsVariants::Parse("#EXTM3U\n#EXTINF:1.0,\nseg0.ts\n", "http://h/a.m3u8").empty());
  EXPECT_TRUE(HlsVariants::Parse("<html>", "http://h/a.m3u8").empty());
  EXPECT_EQ(HlsVariants::Parse("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", "/srv/master.m3u8")[0].uri,
            "/srv/v.m3u8");
  EXPECT_EQ(HlsVariants::Parse("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", "master.m3u8")[0].uri,
            "v.m3u8");
}

TEST(HlsVariants, ChoosesByNameOrClosestBitRate) {
  std::vector<StreamVariant> variants(3);
  variants[0].name = "low";
  variants[0].bandwidth = 400000;
  variants[1].name = "High";
  variants[1].bandwidth = 1200000;
  variants[2].name = "720p";
  variants[2].bandwidth = 3000000;
  struct Case {
    const char* choice;
    int index;
  } cases[] = {
      {"low", 0}, {"HIGH", 1}, {" 720p ", 2}, {"400000", 0}, {"1200000", 1}, {"900k", 1},
      {"2.5M", 2}, {"1.2mbps", 1}, {"100", 0}, {"999999999", 2}, {"medium", -1}, {"", -1},
      {"-5", -1}, {"12 fps", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HlsVariants::Choose(variants, c.choice), c.index) << c.choice;
  EXPECT_EQ(HlsVariants::Choose({}, "low"), -1);
  // What a warning offers when nothing matches.
  variants[1].bandwidth = 0;
  EXPECT_EQ(HlsVariants::List(variants), "low (400000 bit/s), High (no bit-rate), 720p (3000000 bit/s)");
}

TEST(HlsVariants, NamesWithBlanksAndHugeNumbersFromThePlaylist) {
  const std::string master =
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=99999999999999999999999,RESOLUTION=99999999999x-5,NAME=\" hd \"\n"
      "hd.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=400000,NAME=\"sd\t\"\n"
      "sd.m3u8\n";
  const auto variants = HlsVariants::Parse(master, "http://h/master.m3u8");
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0].bandwidth, INT64_MAX);
  EXPECT_EQ(variants[0].width, INT32_MAX);
  EXPECT_EQ(variants[0].height, 0);
  for (const char* choice : {"hd", " hd ", "HD"}) EXPECT_EQ(HlsVariants::Choose(variants, choice), 0) << choice;
  for (const char* choice : {"sd", "sd\t"}) EXPECT_EQ(HlsVariants::Choose(variants, choice), 1) << choice;
}

TEST(PlaybackClock, PacesByPositionAndReanchorsOnJumps) {
  PlaybackClock clock;
  EXPECT_EQ(clock.DueMs(5.0, 1000), 1000u);  // the first frame is due at once
  EXPECT_EQ(clock.DueMs(5.04, 1000), 1040u);
  EXPECT_EQ(clock.DueMs(6.0, 1500), 2000u);
  EXPECT_EQ(clock.DueMs(5.5, 1600), 1600u);  // late frames go out at once
  EXPECT_EQ(clock.DueMs(60.0, 1700), 1700u);  // a jump ahead re-anchors
  EXPECT_EQ(clock.DueMs(60.1, 1700), 1800u);
  EXPECT_EQ(clock.DueMs(60.2, 9000), 9000u);  // far behind: re-anchored
  EXPECT_EQ(clock.DueMs(60.3, 9000), 9100u);
  clock.Reset();
  EXPECT_EQ(clock.DueMs(0.0, 20000), 20000u);
}

TEST(PlaybackClock, ALoopsNextRoundStartsAFrameAfterTheLastFrame) {
  PlaybackClock clock;
  EXPECT_EQ(clock.DueMs(0.0, 1000), 1000u);
  EXPECT_EQ(clock.DueMs(1.96, 1000), 2960u);
  clock.Rewind(0.04, 2961);
  EXPECT_EQ(clock.DueMs(0.0, 2961), 3000u);
  EXPECT_EQ(clock.DueMs(0.04, 2961), 3040u);
  // Its time long past (a slow reopen): the next round starts at once.
  clock.Rewind(0.04, 9000);
  EXPECT_EQ(clock.DueMs(0.0, 9000), 9000u);
  // The last frame timed by the sound counts alike.
  std::uint64_t due = 0;
  ASSERT_TRUE(clock.DueBySound(1.96, 1.95, 12000, &due));
  EXPECT_EQ(due, 12010u);
  clock.Rewind(0.04, 12010);
  EXPECT_EQ(clock.DueMs(0.0, 12010), 12050u);
  // Nothing timed since a reset (a seek, a resume): at once.
  clock.Reset();
  clock.Rewind(0.04, 20000);
  EXPECT_EQ(clock.DueMs(0.0, 20000), 20000u);
}

}  // namespace
