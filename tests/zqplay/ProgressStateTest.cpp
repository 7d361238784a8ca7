#include <gtest/gtest.h>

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

  // A seek report moves the base; the old time no longer counts.
  state.OnTextEvent("{\"event\":\"seeked\",\"position\":1.0}", 10000);
  EXPECT_DOUBLE_EQ(state.PositionAt(10000), 1.0);
}

TEST(ProgressState, LineShowsWhatIsKnown) {
  ProgressState state;
  state.OnFrames(0, 0, 0, 0);
  EXPECT_EQ(state.Line(0), "frames 0");

  state.OnTextEvent("{\"event\":\"opened\",\"frameRate\":25}", 0);
  state.OnFrames(10, 640, 360, 500);
  std::string line = state.Line(500);
  EXPECT_TRUE(Has(line, "frames 10")) << line;
  EXPECT_TRUE(Has(line, "(25.0 fps)")) << line;  // nominal until measured
  EXPECT_TRUE(Has(line, "640x360")) << line;

  state.OnTextEvent("{\"event\":\"opened\",\"codec\":\"av1\",\"frameRate\":25}", 600);
  EXPECT_TRUE(Has(state.Line(600), "av1 640x360")) << state.Line(600);
  state.OnTextEvent("{\"event\":\"opened\",\"codec\":\"h\\u001b[2J264 \"}", 700);
  EXPECT_TRUE(Has(state.Line(700), "  h[2J264 640x360")) << "no control bytes reach the terminal";
  state.OnFrames(30, 640, 360, 1000);  // 30 frames in the first second
  state.OnTextEvent("{\"event\":\"progress\",\"position\":4,\"duration\":12.5,\"dropped\":3}", 1000);
  state.SetPaused(true);
  line = state.Line(1000);
  EXPECT_TRUE(Has(line, "30.0 fps")) << line;
  EXPECT_FALSE(Has(line, "(25.0 fps)")) << line;
  EXPECT_TRUE(Has(line, "pos 4.0/12.5 s")) << line;
  EXPECT_TRUE(Has(line, "dropped 3")) << line;
  EXPECT_TRUE(Has(line, "paused")) << line;
}

}  // namespace
