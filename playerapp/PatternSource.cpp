/*
 * Generates video frames by arithmetic instead of decoding: a URL is parsed into size, rate and
 * length, and each frame's pixels follow from its index alone. Open must succeed before Read or
 * Seek, since it sets the frame count, output size and starting index they use. Read only hands
 * out a position and a drawing callback; the pixels are made when that callback runs. Seek just
 * moves the next index, and ReadIndex recovers the low 16 bits of the index from a drawn picture.
 */
#include "playerapp/PatternSource.h"

#include "playerapp/ClampedNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Lengths are taken as sizeof minus 1, which leaves out the terminating zero.
constexpr char kScheme[] = "pattern:";
constexpr int kIndexCells = 16;
// Frames of a pattern without an end: far more than anyone watches, small
// enough that every time computed from it stays exact.
constexpr std::int64_t kEndlessFrames = std::int64_t{1} << 40;

const unsigned char kBars[8][3] = {
    {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
    {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0},
};

// A whole decimal number, from text[pos]; advances pos.
bool ReadInt(const std::string& text, std::size_t& pos, std::int64_t& out) {
  const std::size_t start = pos;
  out = 0;
  // Stopping after nine digits keeps the value far from overflow; a tenth digit then makes the
  // return below false instead of being left unread.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
    out = out * 10 + (text[pos++] - '0');
  return pos > start && (pos >= text.size() || text[pos] < '0' || text[pos] > '9');
}

// A decimal number with an optional fraction, up to `end`.
bool ReadReal(const std::string& text, std::size_t pos, std::size_t end, double& out) {
  if (pos >= end) return false;
  const std::string part = text.substr(pos, end - pos);
  // Letting only digits and dots through keeps out the signs, exponents, hex and "inf" that strtod
  // would accept. Input such as "1.2.3" passes here but fails below, because strtod stops early.
  for (char c : part)
    if ((c < '0' || c > '9') && c != '.') return false;
  char* stop = nullptr;
  out = std::strtod(part.c_str(), &stop);
  return stop == part.c_str() + part.size() && std::isfinite(out);
}

}  // namespace

bool PatternSource::ParseUrl(const std::string& url, PatternParams& out) {
  out = PatternParams();
  if (url.compare(0, sizeof kScheme - 1, kScheme) != 0) return false;
  const std::string rest = url.substr(sizeof kScheme - 1);
  const std::size_t comma = rest.find(',');
  const std::string head = rest.substr(0, comma);
  std::size_t pos = 0;
  // An empty head, or one that starts with the rate as in "pattern:@25", keeps the default size.
  if (pos < head.size() && head[pos] != '@') {
    std::int64_t w = 0, h = 0;
    if (!ReadInt(head, pos, w) || pos >= head.size() || head[pos] != 'x') return false;
    ++pos;
    if (!ReadInt(head, pos, h)) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    out.width = static_cast<std::int32_t>(w);
    out.height = static_cast<std::int32_t>(h);
  }
  if (pos < head.size()) {
    if (head[pos] != '@') return false;
    double rate = 0;
    if (!ReadReal(head, pos + 1, head.size(), rate) || rate <= 0 || rate > 1000) return false;
    out.frameRate = rate;
  }
  if (comma == std::string::npos) return true;
  // Options: ",d=SECONDS"; others are refused so that typing errors show.
  std::size_t start = comma + 1;
  // The <= lets a trailing comma yield an empty option, which is refused. After the last option,
  // start is rest.size() + 1 and the loop ends.
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find(',', start), rest.size());
    const std::string option = rest.substr(start, end - start);
    if (option.compare(0, 2, "d=") != 0) return false;
    double seconds = 0;
    if (!ReadReal(option, 2, option.size(), seconds) || seconds <= 0) return false;
    out.duration = seconds;
    start = end + 1;
  }
  return true;
}

void PatternSource::BarColour(int bar, unsigned char bgr[3]) { std::memcpy(bgr, kBars[bar & 7], 3); }

void PatternSource::Render(std::int64_t index, std::int32_t width, std::int32_t height,
                           double frameRate, unsigned char* bgra) {
  // The divisions round down; a height of 360 gives bands starting at rows 0, 270 and 315, and a
  // square 45 wide.
  const std::int32_t barsEnd = height * 3 / 4;
  const std::int32_t motionEnd = height * 7 / 8;
  const std::int32_t side = std::max(1, height / 8);
  const double seconds = frameRate > 0 ? static_cast<double>(index) / frameRate : 0.0;
  // One full pass covers the width plus the square, so the square enters and leaves completely. At
  // 640x360 the left edge runs from -45 to 639: frame 0 has it at -45, just out of sight, and at 2
  // seconds it is at 90 - 45 = 45.
  const std::int64_t travel = static_cast<std::int64_t>(width) + side;
  // fmod keeps this exact and in range for any index and rate.
  const std::int64_t squareLeft =
      static_cast<std::int64_t>(std::fmod(std::floor(seconds * side), static_cast<double>(travel))) - side;
  const std::uint32_t number = static_cast<std::uint32_t>(index) & 0xFFFF;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;

  // One row of each band, then copied down: every row of a band is the same.
  for (std::int32_t y = 0; y < height; ++y) {
    unsigned char* row = bgra + static_cast<std::size_t>(y) * stride;
    // Row 0 always counts as a first row, so the copy from the row above never reads before the
    // buffer, even when a small height leaves a band empty.
    const bool firstOfBand = y == 0 || y == barsEnd || y == motionEnd;
    if (!firstOfBand) {
      std::memcpy(row, row - stride, stride);
      continue;
    }
    for (std::int32_t x = 0; x < width; ++x) {
      unsigned char* p = row + static_cast<std::size_t>(x) * 4;
      if (y < barsEnd) {
        // Since x is below width, the result stays in 0..7; at width 640 each bar is 80 pixels, so
        // x = 80 starts bar 1.
        const int bar = static_cast<int>(static_cast<std::int64_t>(x) * 8 / width);
        std::memcpy(p, kBars[bar], 3);
      } else if (y < motionEnd) {
        const bool inSquare = x >= squareLeft && x < squareLeft + side;
        std::memset(p, inSquare ? 255 : 0, 3);
      } else {
        const int cell = static_cast<int>(static_cast<std::int64_t>(x) * kIndexCells / width);
        const bool one = (number >> (kIndexCells - 1 - cell)) & 1u;
        std::memset(p, one ? 255 : 0, 3);
      }
      p[3] = 255;
    }
  }
}

std::int64_t PatternSource::ReadIndex(const unsigned char* bgra, std::int32_t width, std::int32_t height) {
  // Smaller pictures could not give every cell a pixel of its own or the bottom band a row.
  if (width < kIndexCells || height < 8) return -1;
  const std::int32_t top = height * 7 / 8;
  const std::int32_t y = top + (height - top) / 2;
  std::int64_t number = 0;
  for (int cell = 0; cell < kIndexCells; ++cell) {
    // Samples the centre of each cell, away from edges that scaling blurs. At width 640 cells are
    // 40 wide and cell 0 is read at x = 20; at height 360 the row is 315 + 22 = 337.
    const std::int32_t x = static_cast<std::int32_t>((2 * cell + 1) * static_cast<std::int64_t>(width) /
                                                     (2 * kIndexCells));
    const unsigned char* p = bgra + (static_cast<std::size_t>(y) * width + x) * 4;
    const int level = (p[0] + p[1] + p[2]) / 3;
    // Averages from 81 to 175 count as unclear and reject the whole reading, rather than returning
    // a number with a guessed bit.
    if (level > 80 && level < 176) return -1;
    number = number * 2 + (level >= 176 ? 1 : 0);
  }
  return number;
}

PatternSource::PatternSource(const SourceOptions& options) : options_(options) {}

bool PatternSource::Open() {
  if (!ParseUrl(options_.url, params_))
    return Fail(StatusBadArguments, "bad pattern URL (want pattern:WxH@FPS[,d=SECONDS]): " + options_.url);
  info_ = SourceInfo();
  info_.width = params_.width;
  info_.height = params_.height;
  info_.frameRate = params_.frameRate;
  info_.duration = params_.duration;
  info_.codec = "pattern";
  info_.kind = "pattern";
  info_.seekable = true;
  // Rounds to whole frames, with at least one: 5 s at 30 gives 150, and 0.01 s at 30 rounds to 0
  // and becomes 1.
  frameCount_ = params_.duration < 0
                    ? -1
                    : ClampToInt<std::int64_t>(std::round(params_.duration * params_.frameRate), 1, kEndlessFrames);
  outputSize_ = Scaler::Fit(params_.width, params_.height, options_.maxPixelBytes);
  next_ = 0;
  return true;
}

FrameSource::ReadResult PatternSource::Read(VideoFrame& frame) {
  if (frameCount_ >= 0 && next_ >= frameCount_) return ReadResult::End;
  const FrameSize full{params_.width, params_.height};
  frame.size = outputSize_;
  frame.position = static_cast<double>(next_) / params_.frameRate;
  // Drawn when the player writes the frame, straight into the block.
  frame.render = [this, index = next_, full](unsigned char* to) {
    if (outputSize_.width == full.width && outputSize_.height == full.height) {
      Render(index, full.width, full.height, params_.frameRate, to);
    } else {
      // One scratch buffer serves all frames, so two callbacks of the same source must not run at
      // once.
      full_.resize(static_cast<std::size_t>(full.width) * full.height * 4);
      Render(index, full.width, full.height, params_.frameRate, full_.data());
      Scaler::Downscale(full_.data(), full, to, outputSize_);
    }
  };
  ++next_;
  return ReadResult::Frame;
}

bool PatternSource::Seek(double seconds) {
  // Past the end is the end (the next Read ends the clip); before the start
  // is the start.
  const std::int64_t last = frameCount_ >= 0 ? frameCount_ : kEndlessFrames;
  // Picks the first frame at or after the time: 1.01 s at 30 is 30.3, so frame 31. The small
  // subtraction keeps a product that rounding left just above a whole number from skipping a
  // frame.
  next_ = ClampToInt<std::int64_t>(std::ceil(seconds * params_.frameRate - 1e-6), 0, last);
  return true;
}
