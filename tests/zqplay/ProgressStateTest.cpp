#include <gtest/gtest.h>

#include <cstdint>

#include <string>

#include "ProgressState.h"

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgressState, TakesTheEventNameOnlyFromJsonObjects) {
  ProgressState state;
  EXPECT_EQ(state.OnTextEvent("{\"event\":\"opened\",\"frameRate\":25}", 0), "opened");
  EXPECT_EQ(state.OnTextEvent("{\"event\":7}", 0), "");
  EXPECT_EQ(state.OnTextEvent("[\"event\"]", 0), "");
  EXPECT_EQ(state.OnTextEvent("cmd:Pause|", 0), "");
  EXPECT_EQ(state.OnTextEvent("", 0), "");
}

TEST(ProgressState, PositionRunsWhilePlayingAndStopsWhilePaused) {
  ProgressState state;
  EXPECT_LT(state.PositionAt(0), 0);  // nothing reported yet
  state.OnTextEvent("{\"event\":\"progress\",\"position\":2.0,\"duration\":10}", 1000);
  EXPECT_DOUBLE_EQ(state.PositionAt(1500), 2.5);
  EXPECT_DOUBLE_EQ(state.PositionAt(60000), 10.0);  // not past the end

  state.OnTextEvent("{\"event\":\"paused\",\"position\":3.0}", 2000);
  EXPECT_TRUE(state.Paused());
  EXPECT_DOUBLE_EQ(state.PositionAt(9000), 3.0);
  state.OnTextEvent("{\"event\":\"resumed\"}", 9000);
  EXPECT_FALSE(state.Paused());
  EXPECT_DOUBLE_EQ(state.PositionAt(9500), 3.5);  // the paused time does not count

  // A seek report moves the base; the old time no longer counts.
  state.OnTextEvent("{\"event\":\"seeked\",\"position\":1.0}", 10000);
  EXPECT_DOUBLE_EQ(state.PositionAt(10000), 1.0);
}

// Paused before the source opened (a key pressed at once): its "opened"
// does not resume it; only "resumed" does.
TEST(ProgressState, OpenedKeepsAPauseSentBefore) {
  ProgressState state;
  state.SetPaused(true, 0);
  state.OnTextEvent("{\"event\":\"opened\",\"duration\":10}", 100);
  EXPECT_TRUE(state.Paused());
  state.OnTextEvent("{\"event\":\"resumed\",\"position\":0}", 200);
  EXPECT_FALSE(state.Paused());
}

TEST(ProgressState, PositionIsKeptToTheMillisecond) {
  ProgressState state;
  state.OnTextEvent("{\"event\":\"progress\",\"position\":4.321,\"duration\":3600.5}", 1000);
  EXPECT_EQ(state.PositionMsAt(1000), 4321);
  EXPECT_EQ(state.PositionMsAt(1679), 5000);
  EXPECT_EQ(state.View(1679).durationMs, 3600500);
  // Paused by us: held where it was then, not at the last report.
  state.SetPaused(true, 1100);
  EXPECT_EQ(state.PositionMsAt(5000), 4421);
  state.SetPaused(false, 5000);
  EXPECT_EQ(state.PositionMsAt(5010), 4431);
  // Numbers beyond any clip are held, not overflowed.
  state.OnTextEvent("{\"event\":\"progress\",\"position\":1e300,\"duration\":-1}", 6000);
  EXPECT_GT(state.PositionMsAt(7000), 0);
}

// Once frames carry their own time, the position shown is the delivered
// frame's, not one run on from the last report; a frame without one leaves it.
TEST(ProgressState, PositionIsTheDeliveredFramesTimeOnceThereIsOne) {
  ProgressState state;
  state.OnTextEvent("{\"event\":\"progress\",\"position\":4.0,\"duration\":10}", 1000);
  EXPECT_EQ(state.View(1500).positionMs, 4500);
  state.OnDelivered(INT64_MIN, 0);
  EXPECT_EQ(state.View(1500).positionMs, 4500);
  state.OnDelivered(4466667, 1);
  EXPECT_EQ(state.View(1500).positionMs, 4467);
  EXPECT_EQ(state.View(9000).positionMs, 4467) << "it moves with the frames, not the clock";
  EXPECT_EQ(state.View(9000).lost, 1);
  state.OnDelivered(INT64_MIN, 1);
  EXPECT_EQ(state.View(9000).positionMs, 4467);
}

// Sound that plays on past the picture: once frames have stopped, a report
// beyond the last frame's time runs on; frames that come again lead.
TEST(ProgressState, PositionRunsOnFromReportsOnceFramesStop) {
  ProgressState state;
  state.OnFrames(75, 64, 64, 3000);
  state.OnDelivered(2960000, 0);
  state.OnTextEvent("{\"event\":\"progress\",\"position\":2.97,\"duration\":6}", 3010);
  EXPECT_EQ(state.View(3300).positionMs, 2960) << "a report just after a frame";
  state.OnTextEvent("{\"event\":\"progress\",\"position\":3.98,\"duration\":6}", 4000);
  EXPECT_EQ(state.View(4000).positionMs, 3980);
  EXPECT_EQ(state.View(4500).positionMs, 4480);
  EXPECT_EQ(state.View(9000).positionMs, 6000) << "not past the end";
  state.OnFrames(76, 64, 64, 9100);
  state.OnDelivered(1000000, 0);
  EXPECT_EQ(state.View(9200).positionMs, 1000);
}

// Frames sampled every 20 ms at `fps` from `fromMs` to `toMs`, counting on
// from `*frames`.
void Deliver(ProgressState& state, std::int64_t* frames, double fps, std::uint64_t fromMs, std::uint64_t toMs) {
  const std::int64_t base = *frames;
  for (std::uint64_t t = fromMs; t <= toMs; t += 20) {
    *frames = base + static_cast<std::int64_t>(static_cast<double>(t - fromMs) * fps / 1000.0);
    state.OnFrames(*frames, 64, 64, t);
  }
}

TEST(ProgressState, FrameRateIsThatOfTheLastSecondOfPlaying) {
  ProgressState state;
  std::int64_t frames = 0;
  Deliver(state, &frames, 60, 0, 500);
  EXPECT_LT(state.MeasuredFps(500), 0);  // not a second yet
  Deliver(state, &frames, 60, 520, 2000);
  EXPECT_NEAR(state.MeasuredFps(2000), 60, 1.5);
  // Slower now: a second later the old rate is gone.
  Deliver(state, &frames, 30, 2020, 3020);
  EXPECT_NEAR(state.MeasuredFps(3020), 30, 1.5);

  // A pause of five seconds is not averaged in after the resume.
  state.SetPaused(true, 3020);
  EXPECT_TRUE(state.View(5000).paused);
  state.SetPaused(false, 8000);
  Deliver(state, &frames, 30, 8000, 8500);
  EXPECT_LT(state.MeasuredFps(8500), 0);
  Deliver(state, &frames, 30, 8520, 9100);
  EXPECT_NEAR(state.MeasuredFps(9100), 30, 1.5);

  // Frames that stop coming while playing: none a second.
  Deliver(state, &frames, 0, 9120, 10200);
  EXPECT_NEAR(state.MeasuredFps(10200), 0, 0.01);
}

TEST(ProgressState, VolumeFollowsWhatWasSetAndWhatThePlayerReports) {
  ProgressState state;
  EXPECT_LT(state.View(0).volume, 0);
  state.SetVolume(70, false);
  EXPECT_EQ(StatusLine(state.View(0)), "--:--:-- / --:--:--  vol 70");
  state.OnTextEvent("{\"event\":\"progress\",\"position\":1,\"volume\":0.5}", 0);
  EXPECT_DOUBLE_EQ(state.View(0).volume, 50);
  state.SetVolume(50, true);
  state.OnTextEvent("{\"event\":\"volume\",\"value\":0}", 0);
  EXPECT_TRUE(state.View(0).muted);  // the player's 0 is the mute
  state.OnTextEvent("{\"event\":\"volume\",\"value\":0.8}", 0);
  EXPECT_FALSE(state.View(0).muted);
  EXPECT_DOUBLE_EQ(state.View(0).volume, 80);
}

TEST(ProgressState, StatusLineShowsWhatIsKnown) {
  struct Case {
    StatusView view;
    const char* line;
  };
  const Case cases[] = {
      {{}, "--:--:-- / --:--:--"},
      {{62345, 600000, 29.94, 25, false, 2, 80, false}, "00:01:02.345 / 00:10:00.000  29.9 fps  dropped 2  vol 80"},
      {{62345, 600000, 29.94, 25, true, 2, 80, false}, "00:01:02.345 / 00:10:00.000  paused  dropped 2  vol 80"},
      {{0, 5000, -1, 25, false, -1, -1, false}, "00:00:00.000 / 00:00:05.000  (25.0 fps)"},
      {{0, 5000, 0, 25, false, 0, 100, false}, "00:00:00.000 / 00:00:05.000  0.0 fps  dropped 0  vol 100"},
      {{3723004, -1, 30, -1, false, -1, 40, true}, "01:02:03.004 / --:--:--  30.0 fps  muted"},
      {{360000000, -1, -1, -1, false, -1, 62.5, false}, "100:00:00.000 / --:--:--  vol 62"},
      {{1000, 5000, 30, 30, false, 2, 100, false, 3}, "00:00:01.000 / 00:00:05.000  30.0 fps  dropped 2  lost 3  vol 100"},
      {{1000, 5000, 30, 30, false, 2, 100, false, 0}, "00:00:01.000 / 00:00:05.000  30.0 fps  dropped 2  vol 100"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusLine(c.view), c.line);
}

// The window's title: "frames N" first (the window tests find it by that),
// the source, then the status line.
TEST(ProgressState, TitleLineLeadsWithTheFrames) {
  ProgressState state;
  state.OnFrames(0, 0, 0, 0);
  EXPECT_EQ(state.Line(0), "frames 0  --:--:-- / --:--:--");

  state.OnTextEvent("{\"event\":\"opened\",\"frameRate\":25}", 0);
  state.OnFrames(10, 640, 360, 500);
  std::string line = state.Line(500);
  EXPECT_EQ(line.rfind("frames 10  640x360  ", 0), 0u) << line;
  EXPECT_TRUE(Has(line, "(25.0 fps)")) << line;  // nominal until measured

  state.OnTextEvent("{\"event\":\"opened\",\"codec\":\"av1\",\"frameRate\":25}", 600);
  EXPECT_TRUE(Has(state.Line(600), "av1 640x360")) << state.Line(600);
  state.OnTextEvent("{\"event\":\"opened\",\"codec\":\"h\\u001b[2J264 \"}", 700);
  EXPECT_TRUE(Has(state.Line(700), "  h[2J264 640x360")) << "no control bytes reach the terminal";
  state.OnFrames(30, 640, 360, 1000);  // 30 frames in the first second
  state.OnTextEvent("{\"event\":\"progress\",\"position\":4,\"duration\":12.5,\"dropped\":3}", 1000);
  line = state.Line(1000);
  EXPECT_TRUE(Has(line, "  30.0 fps")) << line;
  EXPECT_FALSE(Has(line, "(25.0 fps)")) << line;
  EXPECT_TRUE(Has(line, "00:00:04.000 / 00:00:12.500")) << line;
  EXPECT_TRUE(Has(line, "dropped 3")) << line;
  state.SetPaused(true, 1000);
  EXPECT_TRUE(Has(state.Line(1000), "  paused")) << state.Line(1000);
}

TEST(ProgressState, WarningsAndErrorsBecomeShortLines) {
  const std::string longMessage(300, 'x');
  struct Case {
    std::string text;
    std::string notice;
  };
  const Case cases[] = {
      {R"({"event":"warning","message":"the picture is late"})", "warning: the picture is late"},
      {R"({"event":"error","status":2,"name":"cannot-open","message":"cannot open x.mp4"})",
       "error: cannot open x.mp4"},
      {R"({"event":"warning","message":"кадр"})", "warning: кадр"},
      // No byte that a terminal takes as a control, C0 or C1.
      {R"({"event":"warning","message":"a\u001b[2J\nb\u009bc"})", "warning: a [2J b c"},
      {R"({"event":"warning","message":")" + longMessage + R"("})", "warning: " + std::string(200, 'x') + "..."},
      {R"({"event":"progress","position":1})", ""},
      {R"({"event":"warning"})", ""},
      {R"({"event":"warning","message":7})", ""},
      {"cmd:Pause|", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NoticeOf(c.text), c.notice) << c.text;
}

}  // namespace
