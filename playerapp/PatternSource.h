// The built-in moving test pattern, "pattern:WxH@FPS[,d=SECONDS]", e.g.
// "pattern:640x360@30,d=5"; every part is optional ("pattern:" is
// 640x360@30 for ever). Sizes 1..16384, rates above 0 up to 1000.
//
// Frame n (shown at n / FPS seconds) is drawn from three bands:
//   rows [0, 3H/4): eight vertical colour bars of equal width, left to right
//     white, yellow, cyan, green, magenta, red, blue, black (full intensity);
//   rows [3H/4, 7H/8): black with a white square of side H/8 that moves to
//     the right by one square width a second and wraps around;
//   rows [7H/8, H): the frame number n modulo 65536 in 16 cells of equal
//     width, most significant bit left, white for 1 and black for 0.
// So a test can read back which frame it got, also after scaling.
#pragma once

#include <cstdint>
#include <string>

#include "playerapp/FrameSource.h"

struct PatternParams {
  std::int32_t width = 640;
  std::int32_t height = 360;
  double frameRate = 30.0;
  double duration = -1.0;  // -1: for ever
};

class PatternSource final : public FrameSource {
 public:
  explicit PatternSource(const SourceOptions& options);

  // False when `url` is not a well-formed pattern URL.
  static bool ParseUrl(const std::string& url, PatternParams& out);
  // Draws frame `index` as described above into width * height * 4 bytes.
  static void Render(std::int64_t index, std::int32_t width, std::int32_t height,
                     double frameRate, unsigned char* bgra);
  // Reads the frame number back from the bottom band; -1 when a cell is
  // neither clearly white nor clearly black.
  static std::int64_t ReadIndex(const unsigned char* bgra, std::int32_t width, std::int32_t height);
  // The colour of bar i (0..7) as B, G, R.
  static void BarColour(int bar, unsigned char bgr[3]);

  bool Open() override;
  const SourceInfo& Info() const override { return info_; }
  ReadResult Read(VideoFrame& frame) override;
  bool Seek(double seconds) override;

 private:
  SourceOptions options_;
  PatternParams params_;
  SourceInfo info_;
  std::int64_t next_ = 0;
  std::int64_t frameCount_ = -1;  // -1: no end
  FrameSize outputSize_;
  std::vector<unsigned char> full_;  // the frame at its own size when scaled
};
