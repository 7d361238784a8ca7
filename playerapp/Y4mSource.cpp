/*
 * Plays a Y4M file straight from disk, one frame at a time. Open parses the stream header and
 * works out the rate, duration and output size; it must succeed before Read or Seek is used. Both
 * share frameStarts_, the file offsets of the FRAME lines found so far, and next_, the index in it
 * of the frame to read next. Seek only moves next_, while Read loads the planes and leaves the
 * conversion to BGRA to a callback in the frame.
 */
#include "playerapp/Y4mSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "playerapp/ClampedNumber.h"
#include "playerapp/LocalFile.h"
#include "playerapp/YuvConverter.h"

namespace {

constexpr char kMagic[] = "YUV4MPEG2";
// Limits how much is read in search of a newline. The newline has to come within this many bytes,
// so the longest accepted line has 4095 characters.
constexpr std::size_t kMaxLine = 4096;
constexpr std::int64_t kMaxSide = 16384;
// The picture is converted to BGRA at full size before it is scaled into
// the frame block: 8K UHD (7680 x 4320) fits, a picture of 128 MiB of BGRA.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 25;

// Letter case does not matter: "A.Y4M" matches too. Only A to Z are folded, whatever the locale.
bool EndsWithY4m(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".y4m";
}

bool ToInt(const std::string& text, std::int64_t& out) {
  // Nine digits give at most 999999999, which fits in 32 bits, so the casts in ToRatio lose
  // nothing. A sign or a space fails the digit test below.
  if (text.empty() || text.size() > 9) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// "N:D", both above 0.
bool ToRatio(const std::string& text, std::int32_t& num, std::int32_t& den) {
  const std::size_t colon = text.find(':');
  std::int64_t n = 0, d = 0;
  if (colon == std::string::npos || !ToInt(text.substr(0, colon), n) || !ToInt(text.substr(colon + 1), d) || n <= 0 ||
      d <= 0)
    return false;
  num = static_cast<std::int32_t>(n);
  den = static_cast<std::int32_t>(d);
  return true;
}

}  // namespace

std::uint64_t Y4mHeader::FrameBytes() const {
  const std::uint64_t luma = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (grey) return luma;
  // Odd sizes round up, so the last column and row still have chroma. For 5x5 in 4:2:0, cw and ch
  // are (5 + 1) >> 1 = 3 and the frame takes 25 + 2 * 9 = 43 bytes.
  const std::uint64_t cw = (static_cast<std::uint64_t>(width) + (1u << chromaShiftX) - 1) >> chromaShiftX;
  const std::uint64_t ch = (static_cast<std::uint64_t>(height) + (1u << chromaShiftY) - 1) >> chromaShiftY;
  return luma + 2 * cw * ch;
}

bool Y4mSource::ParseHeader(const std::string& line, Y4mHeader& out, std::string& why) {
  // Starting from the defaults lets absent tags keep them. After a failure, out may hold the tags
  // read before the bad one.
  out = Y4mHeader();
  // sizeof counts the terminating null, hence the - 1. The magic must be the whole first word:
  // "YUV4MPEG2X" is refused.
  if (line.compare(0, sizeof kMagic - 1, kMagic) != 0 ||
      (line.size() > sizeof kMagic - 1 && line[sizeof kMagic - 1] != ' ')) {
    why = "not a YUV4MPEG2 file";
    return false;
  }
  std::size_t pos = sizeof kMagic - 1;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    // After the last tag find returns npos, which min turns into the end of the line.
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    const char tag = line[pos];
    const std::string value = line.substr(pos + 1, end - pos - 1);
    pos = end;
    std::int64_t number = 0;
    switch (tag) {
      case 'W':
      case 'H':
        if (!ToInt(value, number) || number < 1 || number > kMaxSide) {
          why = std::string("bad ") + tag + " " + value;
          return false;
        }
        (tag == 'W' ? out.width : out.height) = static_cast<std::int32_t>(number);
        break;
      case 'F': {
        std::int32_t num = 0, den = 0;
        // A rate of 0:0 is refused, since frame times are divided by the rate. F30000:1001 gives
        // about 29.97 frames a second.
        if (!ToRatio(value, num, den)) {
          why = "bad frame rate " + value;
          return false;
        }
        out.rateNumerator = num;
        out.rateDenominator = den;
        break;
      }
      case 'A': {
        // Unknown (0:0) or unreadable, the pixels are taken as square.
        std::int32_t num = 0, den = 0;
        if (ToRatio(value, num, den)) {
          out.aspectNumerator = num;
          out.aspectDenominator = den;
        }
        break;
      }
      case 'C':
        out.chroma = value;
        if (value == "420" || value == "420jpeg" || value == "420paldv" || value == "420mpeg2") {
          out.chromaShiftX = out.chromaShiftY = 1;
        } else if (value == "422") {
          out.chromaShiftX = 1;
          out.chromaShiftY = 0;
        } else if (value == "444") {
          out.chromaShiftX = out.chromaShiftY = 0;
        } else if (value == "mono") {
          // The shifts keep their values here; FrameBytes and Read test grey before they use them.
          out.grey = true;
        } else {
          why = "unsupported colour space C" + value + " (8-bit 420, 422, 444 and mono only)";
          return false;
        }
        break;
      case 'X':
        if (value == "COLORRANGE=FULL") out.fullRange = true;
        break;
      default:  // I (interlacing) does not change the pixels we give
        break;
    }
  }
  // Accepted sizes are at least 1, so a 0 can only mean that the W or H tag was absent.
  if (out.width == 0 || out.height == 0) {
    why = "the header gives no size";
    return false;
  }
  // The limit on each side is not enough: 16384x16384 is 2^28 pixels. 16384x2048 is exactly 2^25
  // and still passes.
  if (static_cast<std::uint64_t>(out.width) * static_cast<std::uint64_t>(out.height) > kMaxPixels) {
    why = "frame size " + std::to_string(out.width) + "x" + std::to_string(out.height) +
          " is too large (at most " + std::to_string(kMaxPixels) + " pixels)";
    return false;
  }
  return true;
}

std::string Y4mSource::PathOf(const std::string& url) {
  const LocalName name = LocalNameOf(url);
  if (!name.local) return std::string();
  // A file: URL that names no file is still ours by its name; Open says why.
  const std::string& path = name.error.empty() ? name.path : url;
  return EndsWithY4m(path) ? path : std::string();
}

Y4mSource::Y4mSource(const SourceOptions& options) : options_(options) {}

bool Y4mSource::Open() {
  file_.close();
  file_.clear();
  frameStarts_.clear();
  next_ = 0;
  const LocalName name = LocalNameOf(options_.url);
  if (!name.error.empty()) return Fail(StatusCannotOpen, name.error);
  const std::string& path = name.path;
  std::string why;
  if (!CheckRegularFile(path, &why)) return Fail(StatusCannotOpen, why);
  file_.open(LocalPath(path), std::ios::binary);
  if (!file_) return Fail(StatusCannotOpen, "cannot open " + path);
  std::string line;
  char c = 0;
  while (line.size() < kMaxLine && file_.get(c) && c != '\n') line += c;
  // c keeps the last character read, so anything but a newline means that the file ended or the
  // limit was reached first.
  if (c != '\n') return Fail(StatusCannotOpen, "no YUV4MPEG2 header in " + path);
  if (!ParseHeader(line, header_, why)) return Fail(StatusCannotOpen, why);
  firstFrame_ = file_.tellg();
  // From here on frameStarts_ is never empty, which Seek relies on when it calls back().
  frameStarts_.push_back(firstFrame_);

  info_ = SourceInfo();
  info_.width = header_.width;
  info_.height = header_.height;
  info_.frameRate = static_cast<double>(header_.rateNumerator) / header_.rateDenominator;
  info_.codec = "rawvideo";
  info_.kind = "y4m";
  info_.seekable = true;
  matrix_ = AssumedYuvMatrix(header_.width, header_.height);
  info_.colorMatrix = YuvMatrixName(matrix_);
  info_.colorMatrixAssumed = true;
  info_.colorRange = header_.fullRange ? "full" : "limited";
  // The length is known when frames carry no parameters (the usual case).
  file_.seekg(0, std::ios::end);
  const std::streamoff size = file_.tellg();
  fileSize_ = size;
  file_.seekg(firstFrame_);
  const std::uint64_t plainFrame = header_.FrameBytes() + 6;  // "FRAME\n"
  if (size > firstFrame_) {
    // A cut-off last frame is not counted, as Read does not deliver it either. FRAME parameters
    // make the real frames longer than plainFrame, so the duration can then only come out too
    // long.
    const double frames = std::floor(static_cast<double>(size - firstFrame_) / static_cast<double>(plainFrame));
    info_.duration = frames / info_.frameRate;
  }
  // Frames arrive as they are meant to be seen, each pixel as wide as the
  // header says.
  info_.sampleAspectNum = header_.aspectNumerator;
  info_.sampleAspectDen = header_.aspectDenominator;
  const FrameSize display = info_.DisplaySize();
  outputSize_ = Scaler::Fit(display.width, display.height, options_.maxPixelBytes);
  if (outputSize_.width <= 0 || outputSize_.height <= 0)
    return Fail(StatusCannotOpen, "frame size " + std::to_string(header_.width) + "x" +
                                      std::to_string(header_.height) + " does not fit the frame block");
  // The plane buffer is made by Read, once the file holds a whole frame.
  planes_.clear();
  planes_.shrink_to_fit();
  return true;
}

bool Y4mSource::ReadFrameLine() {
  std::string line;
  char c = 0;
  while (line.size() < kMaxLine && file_.get(c) && c != '\n') line += c;
  // What follows FRAME on the line is ignored, parameters included. On success the file stands at
  // the first byte of the luma plane.
  return c == '\n' && line.compare(0, 5, "FRAME") == 0;
}

FrameSource::ReadResult Y4mSource::Read(VideoFrame& frame) {
  // Frame starts are learnt as frames are read; a seek forward past them
  // walks the headers first.
  if (next_ < static_cast<std::int64_t>(frameStarts_.size())) {
    // A short read or a failed seek leaves the fail flag set, and seekg does not move the file
    // until it is cleared.
    file_.clear();
    file_.seekg(frameStarts_[static_cast<std::size_t>(next_)]);
  }
  if (file_.peek() == std::char_traits<char>::eof()) return ReadResult::End;
  if (!ReadFrameLine()) {
    Fail(StatusDecodeError, "bad FRAME header at frame " + std::to_string(next_));
    return ReadResult::Error;
  }
  // A cut-off last frame ends the clip; the buffer is sized from the header
  // only once the file is known to hold that many bytes.
  const std::uint64_t frameBytes = header_.FrameBytes();
  const std::streamoff at = file_.tellg();
  // The test for fileSize_ < at comes before the subtraction, so the unsigned cast never sees a
  // negative number.
  if (at < 0 || fileSize_ < at || static_cast<std::uint64_t>(fileSize_ - at) < frameBytes) return ReadResult::End;
  planes_.resize(static_cast<std::size_t>(frameBytes));
  file_.read(reinterpret_cast<char*>(planes_.data()), static_cast<std::streamsize>(planes_.size()));
  if (file_.gcount() != static_cast<std::streamsize>(planes_.size())) return ReadResult::End;
  // Only reading the last known frame teaches a new start. With 4 starts known, reading frame 0
  // again adds nothing, while reading frame 3 adds the fifth; without the test, replayed frames
  // would put wrong offsets into the list.
  if (next_ + 1 == static_cast<std::int64_t>(frameStarts_.size())) frameStarts_.push_back(file_.tellg());

  const std::int32_t w = header_.width, h = header_.height;
  // Must round as FrameBytes does, or the planes would not match the buffer. For 5x5 in 4:2:0, u
  // starts at byte 25, v at 34, and the data ends at 43.
  const std::size_t cw = static_cast<std::size_t>((w + (1 << header_.chromaShiftX) - 1) >> header_.chromaShiftX);
  const std::size_t ch = static_cast<std::size_t>((h + (1 << header_.chromaShiftY) - 1) >> header_.chromaShiftY);
  YuvPlanes planes;
  planes.y = planes_.data();
  planes.yStride = static_cast<std::size_t>(w);
  // For grey, u and v stay null and the converter takes 128 for both, which is no colour.
  if (!header_.grey) {
    planes.u = planes.y + static_cast<std::size_t>(w) * h;
    planes.v = planes.u + cw * ch;
    planes.chromaStride = cw;
    planes.chromaShiftX = header_.chromaShiftX;
    planes.chromaShiftY = header_.chromaShiftY;
  }
  frame.size = outputSize_;
  frame.position = static_cast<double>(next_) / info_.frameRate;
  // Converted when the player writes the frame, straight into the block;
  // the planes stay until the next Read.
  frame.render = [this, planes, w, h](unsigned char* to) {
    // planes points into planes_ and this is captured, so the callback must run while the source
    // exists and before another Read or Open.
    if (outputSize_.width == w && outputSize_.height == h) {
      YuvConverter::ToBgra(planes, w, h, matrix_, header_.fullRange, to);
    } else {
      full_.resize(static_cast<std::size_t>(w) * h * 4);
      YuvConverter::ToBgra(planes, w, h, matrix_, header_.fullRange, full_.data());
      Scaler::Downscale(full_.data(), FrameSize{w, h}, to, outputSize_);
    }
  };
  // Moves on only after a delivered frame; after End or Error the next Read tries the same index
  // again.
  ++next_;
  return ReadResult::Frame;
}

// The target is the first frame at or after the time: at 25 frames a second, 2.01 s is 50.25 and
// gives frame 51. The 1e-6 keeps a product that rounding put just above 50 from becoming 51.
bool Y4mSource::Seek(double seconds) {
  // Past the end is the end: the walk below stops there.
  const std::int64_t target = ClampToInt<std::int64_t>(std::ceil(seconds * info_.frameRate - 1e-6), 0);
  // Walk the frame headers up to the target; stop at the end of the file.
  while (static_cast<std::int64_t>(frameStarts_.size()) <= target) {
    file_.clear();
    file_.seekg(frameStarts_.back());
    if (!ReadFrameLine()) break;
    // Skips the planes unread. Moving past the end of a file need not fail, so the peek below is
    // what notices the end.
    file_.seekg(static_cast<std::streamoff>(header_.FrameBytes()), std::ios::cur);
    if (!file_ || file_.peek() == std::char_traits<char>::eof()) {
      frameStarts_.push_back(file_ ? std::streamoff(file_.tellg()) : frameStarts_.back());
      break;
    }
    frameStarts_.push_back(file_.tellg());
  }
  file_.clear();
  // Keeps next_ a valid index: target 500 with 101 known starts becomes 100.
  next_ = std::min<std::int64_t>(target, static_cast<std::int64_t>(frameStarts_.size()) - 1);
  return true;
}
