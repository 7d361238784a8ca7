// zqplay --window on a virtual X display (Debian's Xvfb, started and stopped
// here) with the real library and player: screenshots of the window (xwd,
// parsed below) show the test pattern's bars where they belong, also after
// resizes, q pressed in the window (xdotool) stops the source and . steps a
// frame, on a screen smaller than the frame the window stays on it
// (xwininfo), and --fullscreen covers the screen where a window manager
// gives full screen. Linux only. Each tool runs through a small sh script,
// which does the redirects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/Wait.h"

namespace {

constexpr int kPatternWidth = 320;
constexpr int kPatternHeight = 240;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A screenshot: 8-bit red, green and blue of each pixel, rows top first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

int Shift(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// An XWD file as xwd writes it: a big-endian header of 25 words and the
// window's name, the colour map (12 bytes an entry), then a Z pixmap. Only
// the true-colour 24/32-bit form that Xvfb's default screen gives is read.
bool ParseXwd(const std::string& bytes, Image* image, std::string* error) {
  if (bytes.size() < 100) return *error = "short file", false;
  const std::uint32_t headerSize = BigEndian32(bytes, 0);
  const std::uint32_t version = BigEndian32(bytes, 4);
  const std::uint32_t format = BigEndian32(bytes, 8);
  const int width = static_cast<int>(BigEndian32(bytes, 16));
  const int height = static_cast<int>(BigEndian32(bytes, 20));
  const std::uint32_t byteOrder = BigEndian32(bytes, 28);  // 0: least significant first
  const std::uint32_t bitsPerPixel = BigEndian32(bytes, 44);
  const std::uint32_t bytesPerLine = BigEndian32(bytes, 48);
  const std::uint32_t masks[3] = {BigEndian32(bytes, 56), BigEndian32(bytes, 60), BigEndian32(bytes, 64)};
  const std::uint32_t colours = BigEndian32(bytes, 76);
  if (version != 7 || format != 2 || bitsPerPixel != 32 || width <= 0 || height <= 0)
    return *error = "not a 32-bit Z pixmap of version 7", false;
  const std::size_t data = std::size_t{headerSize} + std::size_t{colours} * 12;
  if (bytes.size() < data + std::size_t{bytesPerLine} * height || bytesPerLine < std::uint32_t(width) * 4)
    return *error = "truncated pixels", false;
  image->width = width;
  image->height = height;
  image->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = data + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(x) * 4;
      std::uint32_t pixel = 0;
      for (int i = 0; i < 4; ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
        pixel |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (3 - i));
      }
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t mask = masks[c];
        const std::uint32_t top = mask >> Shift(mask);
        image->rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<unsigned char>(top == 0 ? 0 : ((pixel & mask) >> Shift(mask)) * 255 / top);
      }
    }
  }
  return true;
}

// The pattern's eight bars, left to right, as red, green, blue (see
// playerapp/PatternSource.cpp): they fill the top three quarters.
const unsigned char kBarRgb[8][3] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
};

bool Near(const unsigned char* rgb, const unsigned char expected[3], int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int{rgb[c]} - int{expected[c]}) > tolerance) return false;
  return true;
}

std::string Rgb(const unsigned char* rgb) {
  return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// Where the picture should be in a window of the given size, written out
// per case rather than computed the way zqplay computes it.
struct Placement {
  int windowWidth, windowHeight;
  int x, y, width, height;
};

// What is wrong with the screenshot for that placement, "" when nothing: each
// bar's colour in the middle of the bar, halfway down the bars, and black
// beside and above the picture where the window is wider or taller.
std::string CheckPicture(const Image& image, const Placement& p) {
  if (image.width != p.windowWidth || image.height != p.windowHeight)
    return "window is " + std::to_string(image.width) + "x" + std::to_string(image.height);
  const int barsY = p.y + p.height * 3 / 8;
  for (int bar = 0; bar < 8; ++bar) {
    const int x = p.x + (2 * bar + 1) * p.width / 16;
    const unsigned char* got = image.At(x, barsY);
    if (!Near(got, kBarRgb[bar], 12))
      return "bar " + std::to_string(bar) + " at " + std::to_string(x) + "," + std::to_string(barsY) +
             " is " + Rgb(got);
  }
  static const unsigned char kBlack[3] = {0, 0, 0};
  // Beside the white bar and above the bars' middle: letterbox, black.
  if (p.x >= 4 && !Near(image.At(p.x - 4, barsY), kBlack, 12))
    return "left of the picture is " + Rgb(image.At(p.x - 4, barsY));
  if (p.y >= 4 && !Near(image.At(p.x + p.width / 16, p.y - 4), kBlack, 12))
    return "above the picture is " + Rgb(image.At(p.x + p.width / 16, p.y - 4));
  // And the white bar starts where the picture starts.
  if (!Near(image.At(p.x + 3, barsY), kBarRgb[0], 12))
    return "the picture does not start at x " + std::to_string(p.x);
  return "";
}

struct WindowGeometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const WindowGeometry& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

std::string Describe(const WindowGeometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) + "," +
         std::to_string(g.y);
}

// A suite on an Xvfb screen of its own size; each suite's SetUpTestSuite
// starts it.
class XvfbWindow : public ::testing::Test {
 protected:
  static void StartXvfb(const std::string& screen) {
    dir_ = new std::string(
        (std::filesystem::temp_directory_path() / ("zqplay-window-" + std::to_string(platform::CurrentProcessId())))
            .string());
    std::filesystem::create_directories(*dir_);
    // Xvfb picks a free display and writes its number to fd 3 once it
    // takes connections. Without -noreset it resets when its last client
    // leaves, and drops a client still connecting then (each xdotool step
    // is a client that leaves, while zqplay or the window manager connects).
    xvfb_ = new platform::Process(StartScript(
        "xvfb", "exec Xvfb -displayfd 3 -noreset -screen 0 " + screen + " -nolisten tcp 3>'" + *dir_ +
                    "/display' >'" + *dir_ + "/xvfb.log' 2>&1"));
    display_ = new std::string;
    for (int i = 0; i < 200 && display_->empty(); ++i) {
      const std::string number = ReadFile(*dir_ + "/display");
      if (!number.empty() && number.back() == '\n') *display_ = ":" + number.substr(0, number.size() - 1);
      if (display_->empty()) platform::SleepMs(50);
    }
  }

  static void TearDownTestSuite() {
    if (xvfb_ != nullptr) {
      xvfb_->Kill();
      int code = 0;
      xvfb_->Wait(5000, &code);
    }
    delete xvfb_;
    std::error_code ignored;
    std::filesystem::remove_all(*dir_, ignored);
    delete dir_;
    delete display_;
  }

  void SetUp() override {
    ASSERT_FALSE(display_->empty()) << "Xvfb did not start: " << ReadFile(*dir_ + "/xvfb.log");
  }

  void TearDown() override {
    if (zqplay_) {
      zqplay_.Kill();
      int code = 0;
      zqplay_.Wait(5000, &code);
    }
  }

  // Runs `script` with sh in the background; its own redirects keep its output.
  static platform::Process StartScript(const std::string& name, const std::string& script) {
    const std::string path = *dir_ + "/" + name + ".sh";
    std::ofstream(path) << script << "\n";
    std::uint32_t error = 0;
    return platform::Process::Start(u"/bin/sh", platform::Utf8ToUtf16(path), &error);
  }

  // Runs `script` on the display and waits for it, bounded; its exit code
  // (-1: did not end in time).
  static int RunOnDisplay(const std::string& script, std::uint32_t timeoutMs = 10000) {
    platform::Process process = StartScript("step", "export DISPLAY=" + *display_ + "\n" + script);
    int code = -1;
    if (!process.Wait(timeoutMs, &code)) {
      process.Kill();
      process.Wait(2000, &code);
      return -1;
    }
    return code;
  }

  void StartZqPlay(const std::string& source, const std::string& options = "") {
    // In a sanitizer build, zqplay's leak check is left to the tests without
    // a window: SDL_Quit unloads the X libraries that SDL opened, and what
    // they and D-Bus keep for the process then shows as leaks without a
    // frame to tell them by.
    zqplay_ = StartScript("zqplay", "export DISPLAY=" + *display_ + "\nexport ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\nexec '" + OZQ_ZQPLAY +
                                        "' --window --no-progress " + options + " '" + source + "' >'" + *dir_ +
                                        "/out' 2>'" + *dir_ + "/err' </dev/null");
    ASSERT_TRUE(zqplay_);
  }

  // The id of zqplay's window once it has shown a frame (its title is set
  // with the first progress), "" when none came within 30 s.
  // (xdotool's search ends with BadWindow when any window on the display
  // goes while it looks, so a failed search is simply tried again.)
  std::string WaitForWindow() {
    std::string id;
    support::WaitUntil([&] {
      if (RunOnDisplay("xdotool search --name '^zqplay: frames [1-9]' >'" + *dir_ + "/window' 2>'" + *dir_ +
                       "/search.err'") != 0)
        return false;
      id = ReadFile(*dir_ + "/window");
      id = id.substr(0, id.find('\n'));
      return !id.empty();
    }, 30000, 100);
    return id;
  }

  // What to look at when no window was found: the display's windows with
  // their titles, xdotool's last complaint and zqplay's output.
  std::string NoWindow() {
    RunOnDisplay("xwininfo -root -tree >'" + *dir_ + "/tree' 2>&1");
    return "windows on the display:\n" + ReadFile(*dir_ + "/tree") + "--- xdotool\n" +
           ReadFile(*dir_ + "/search.err") + "--- zqplay\n" + Output();
  }

  bool Screenshot(const std::string& window, Image* image) {
    if (RunOnDisplay("xwd -silent -id " + window + " >'" + *dir_ + "/shot.xwd'") != 0) return false;
    std::string error;
    return ParseXwd(ReadFile(*dir_ + "/shot.xwd"), image, &error);
  }

  // Takes screenshots until one fits the placement, up to about 10 s (the
  // window redraws after a resize on its own time); the last mismatch.
  std::string WaitForPicture(const std::string& window, const Placement& placement) {
    std::string problem = "no screenshot";
    support::WaitUntil([&] {
      Image image;
      if (!Screenshot(window, &image)) return false;
      problem = CheckPicture(image, placement);
      return problem.empty();
    }, 10000, 100);
    return problem;
  }

  // Presses `keys` (xdotool's names, space-separated) in the window.
  int PressKeys(const std::string& window, const std::string& keys) {
    return RunOnDisplay("xdotool windowfocus --sync " + window + " key " + keys);
  }

  // True once zqplay has ended, within 15 s, with its exit code.
  bool Ended(int* code) {
    if (!zqplay_.Wait(15000, code)) return false;
    zqplay_ = platform::Process();
    return true;
  }

  std::string Output() const { return ReadFile(*dir_ + "/out") + "--- stderr\n" + ReadFile(*dir_ + "/err"); }

  // The window's place and size on the screen, as xwininfo gives them.
  WindowGeometry Geometry(const std::string& window) {
    WindowGeometry g;
    if (RunOnDisplay("xwininfo -id " + window + " >'" + *dir_ + "/info'") != 0) return g;
    const std::string info = ReadFile(*dir_ + "/info");
    const auto field = [&](const std::string& name) {
      const std::size_t at = info.find(name);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
    };
    g = {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
    return g;
  }

  static std::string* dir_;
  static std::string* display_;
  static platform::Process* xvfb_;
  platform::Process zqplay_;
};

std::string* XvfbWindow::dir_ = nullptr;
std::string* XvfbWindow::display_ = nullptr;
platform::Process* XvfbWindow::xvfb_ = nullptr;

class ZqPlayWindow : public XvfbWindow {
 protected:
  static void SetUpTestSuite() { StartXvfb("1024x768x24"); }
};

// A laptop's screen, smaller than an HD frame, with no window manager to
// place the window.
class ZqPlayWindowOnSmallScreen : public XvfbWindow {
 protected:
  static void SetUpTestSuite() { StartXvfb("1280x800x24"); }
};

// Full screen is the window manager's to give: a screen with one (evilwm,
// small and without a configuration), where one is installed.
class ZqPlayWindowFullScreen : public XvfbWindow {
 protected:
  static void SetUpTestSuite() {
    StartXvfb("1024x768x24");
    if (display_->empty() || std::string(OZQ_WINDOW_MANAGER).empty()) return;
    // Xvfb has no fonts but the cursor's, and evilwm wants one.
    wm_ = new platform::Process(StartScript("wm", "export DISPLAY=" + *display_ + "\nexec '" +
                                                      OZQ_WINDOW_MANAGER + "' -fn cursor >'" + *dir_ +
                                                      "/wm.log' 2>&1"));
    // It manages the screen once it names itself on the root window.
    wmReady_ = support::WaitUntil([] {
      return RunOnDisplay("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'") == 0;
    }, 10000, 50);
  }

  static void TearDownTestSuite() {
    if (wm_ != nullptr) {
      wm_->Kill();
      int code = 0;
      wm_->Wait(5000, &code);
      delete wm_;
      wm_ = nullptr;
    }
    XvfbWindow::TearDownTestSuite();
  }

  void SetUp() override {
    XvfbWindow::SetUp();
    if (std::string(OZQ_WINDOW_MANAGER).empty()) GTEST_SKIP() << "no window manager (evilwm) to give full screen";
    ASSERT_TRUE(wmReady_) << "the window manager did not start: " << ReadFile(*dir_ + "/wm.log");
  }

  static platform::Process* wm_;
  static bool wmReady_;
};

platform::Process* ZqPlayWindowFullScreen::wm_ = nullptr;
bool ZqPlayWindowFullScreen::wmReady_ = false;

TEST_F(ZqPlayWindow, ShowsThePatternAndKeepsItsAspectWhenResized) {
  StartZqPlay("pattern:320x240@30,d=30");
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << NoWindow();

  // The window opens at the frame's size; then wider, taller and larger
  // than the picture's 4:3.
  const Placement placements[] = {
      {320, 240, 0, 0, 320, 240},
      {640, 240, 160, 0, 320, 240},
      {320, 480, 0, 120, 320, 240},
      {800, 450, 100, 0, 600, 450},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE("window " + std::to_string(p.windowWidth) + "x" + std::to_string(p.windowHeight));
    if (p.windowWidth != kPatternWidth || p.windowHeight != kPatternHeight) {
      // From the screen's corner, as zqplay centres the window and a
      // screenshot shows only what is on the screen.
      ASSERT_EQ(RunOnDisplay("xdotool windowmove " + window + " 0 0 windowsize " + window + " " +
                             std::to_string(p.windowWidth) + " " + std::to_string(p.windowHeight)),
                0);
    }
    EXPECT_EQ(WaitForPicture(window, p), "");
  }
}

TEST_F(ZqPlayWindow, QInTheWindowStopsTheSource) {
  StartZqPlay("pattern:160x120@30,d=30");
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << NoWindow();
  ASSERT_EQ(PressKeys(window, "q"), 0);
  int code = -1;
  ASSERT_TRUE(Ended(&code)) << "zqplay still plays after q\n" << Output();
  EXPECT_EQ(code, 0) << Output();
  const std::string out = ReadFile(*dir_ + "/out");
  EXPECT_NE(out.find("\ncommand Stop\n"), std::string::npos) << Output();
  EXPECT_NE(out.find("reason=stopped\n"), std::string::npos) << Output();
}

// The keys go through the window as through the terminal: m mutes, 0
// unmutes a step up from the volume before, s writes the next frame beside
// the first one of --snapshot, Up seeks a minute on: to the end of the
// 30 s pattern, which ends it.
TEST_F(ZqPlayWindow, KeysInTheWindowReachThePlayer) {
  StartZqPlay("pattern:160x120@30,d=30", "--volume 50 --snapshot '" + *dir_ + "/keys'");
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << NoWindow();
  ASSERT_EQ(PressKeys(window, "m 0 s"), 0);
  const auto snapshotLines = [&] {
    const std::string out = ReadFile(*dir_ + "/out");
    std::size_t count = 0;
    for (std::size_t at = out.find("\nsnapshot "); at != std::string::npos; at = out.find("\nsnapshot ", at + 1))
      ++count;
    return count;
  };
  EXPECT_TRUE(support::WaitUntil([&] { return snapshotLines() >= 2; }, 15000, 50))
      << "no snapshot after s\n" << Output();
  ASSERT_EQ(PressKeys(window, "Up"), 0);
  int code = -1;
  ASSERT_TRUE(Ended(&code)) << "zqplay still plays after a seek to the end\n" << Output();
  EXPECT_EQ(code, 0) << Output();
  const std::string out = ReadFile(*dir_ + "/out");
  const std::size_t muted = out.find("\ncommand SetVolume 0.00\n");
  const std::size_t stepped = out.find("\ncommand SetVolume 0.60\n");
  EXPECT_NE(muted, std::string::npos) << Output();
  EXPECT_NE(stepped, std::string::npos) << Output();
  EXPECT_LT(muted, stepped) << Output();
  EXPECT_NE(out.find("\ncommand Seek 30.00\n"), std::string::npos) << Output();
  EXPECT_NE(out.find("reason=end-of-media\n"), std::string::npos) << Output();
}

// . in the window: the first pauses and steps, the second only steps.
TEST_F(ZqPlayWindow, DotInTheWindowStepsAFrame) {
  StartZqPlay("pattern:160x120@30,d=30");
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << NoWindow();
  ASSERT_EQ(PressKeys(window, "period period q"), 0);
  int code = -1;
  ASSERT_TRUE(Ended(&code)) << "zqplay still plays after q\n" << Output();
  EXPECT_EQ(code, 0) << Output();
  const std::string out = ReadFile(*dir_ + "/out");
  const std::size_t pause = out.find("\ncommand Pause\n");
  const std::size_t first = out.find("\ncommand StepFrame\n");
  const std::size_t second = first == std::string::npos ? first : out.find("\ncommand StepFrame\n", first + 1);
  EXPECT_NE(pause, std::string::npos) << Output();
  EXPECT_LT(pause, first) << Output();
  EXPECT_NE(second, std::string::npos) << Output();
  EXPECT_EQ(out.find("\ncommand Pause\n", pause + 1), std::string::npos) << "paused twice\n" << Output();
}

// An HD frame opens the window at nine tenths of the screen, centred on
// it, and the picture fills it.
TEST_F(ZqPlayWindowOnSmallScreen, HdFrameGivesAWindowWithinTheScreen) {
  StartZqPlay("pattern:1920x1080@30,d=30");
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << NoWindow();
  const WindowGeometry expected{64, 76, 1152, 648};
  WindowGeometry got;
  EXPECT_TRUE(support::WaitUntil([&] { return (got = Geometry(window)) == expected; }, 10000, 100))
      << "window is " << Describe(got) << "\n" << Output();
  EXPECT_EQ(WaitForPicture(window, {1152, 648, 0, 0, 1152, 648}), "");
}

// --fullscreen: the window covers the screen, the 16:9 pattern across its
// width with black above and below; f gives the window back.
TEST_F(ZqPlayWindowFullScreen, FullScreenCoversTheScreen) {
  StartZqPlay("pattern:320x180@30,d=30", "--fullscreen");
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << NoWindow();
  const WindowGeometry screen{0, 0, 1024, 768};
  WindowGeometry got;
  EXPECT_TRUE(support::WaitUntil([&] { return (got = Geometry(window)) == screen; }, 10000, 100))
      << "window is " << Describe(got) << "\n" << Output();
  EXPECT_EQ(WaitForPicture(window, {1024, 768, 0, 96, 1024, 576}), "");

  ASSERT_EQ(PressKeys(window, "f"), 0);
  EXPECT_TRUE(support::WaitUntil([&] {
    got = Geometry(window);
    return got.width > 0 && got.width < screen.width && got.height < screen.height;
  }, 10000, 100)) << "after f the window is " << Describe(got) << "\n" << Output();
}

}  // namespace
