// The interface through which the player reads video, whatever decodes it:
// the built-in pattern, Y4M files, or FFmpeg (in a build with it). A source is used by
// the player's main thread alone, except for the abort flag, which the
// command reader sets to make blocking reads give up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playerapp/Orientation.h"
#include "playerapp/PlayerStatus.h"
#include "playerapp/Scaler.h"
#include "playerapp/WarningQueue.h"
#include "playerapp/SoundOutput.h"

struct SourceOptions {
  std::string url;
  std::string variant;              // first variant choice, may be empty
  std::uint64_t maxPixelBytes = 0;  // frames are scaled down to fit
  const std::atomic<bool>* abort = nullptr;
  // Where a source puts what the host should hear of but that does not end
  // the session (skipped data, a stall, a decoder's own log); may be null.
  WarningQueue* warnings = nullptr;
  // Sends what `warnings` holds; a source that blocks for long calls it
  // meanwhile, on the thread that called it. May be empty.
  std::function<void()> flushWarnings;
  bool sound = true;  // play a sound stream, where the source has one
  bool fast = false;  // read as fast as it decodes, not paced
};

struct SourceInfo {
  std::int32_t width = 0;   // as decoded, before any scaling
  std::int32_t height = 0;
  double frameRate = 0.0;   // 0 when unknown
  double duration = -1.0;   // seconds; -1 when unknown or live
  std::string codec;        // the codec's name ("h264", "av1"), not the decoder's
  std::string kind;         // "pattern", "y4m" or "ffmpeg"
  bool seekable = false;
  bool live = false;        // a stream that runs on its own clock (RTMP, live HLS)
  // A picture to show. Without one (sound alone) frames carry no pixels,
  // only the position the sound has reached, and the sizes are 0.
  bool video = true;

  // How the picture is shown: each pixel is sampleAspectNum / sampleAspectDen
  // as wide as it is high, and the picture is then turned.
  std::int32_t sampleAspectNum = 1;
  std::int32_t sampleAspectDen = 1;
  Orientation orientation;
  // The colours as the stream declares them ("bt709", "limited"); empty
  // when the source has no such notion. A YUV stream that names no matrix
  // is shown by the one its size suggests (AssumedYuvMatrix), and says so.
  std::string colorMatrix;
  std::string colorRange;
  bool colorMatrixAssumed = false;

  // The picture's size as it is meant to be seen: sample aspect applied,
  // then turned. Frames are this size, or smaller with its aspect to fit.
  FrameSize DisplaySize() const;

  SoundInfo sound;
};

// A picture of `coded` size as it is meant to be seen: the width stretched
// or narrowed by the sample aspect (the rows stay), then turned. A side is
// at most 16384, like any picture the player takes.
inline FrameSize DisplaySizeOf(FrameSize coded, std::int32_t sampleAspectNum, std::int32_t sampleAspectDen,
                               Orientation orientation) {
  FrameSize size = coded;
  if (sampleAspectNum > 0 && sampleAspectDen > 0 && sampleAspectNum != sampleAspectDen && coded.width > 0) {
    const double stretched = static_cast<double>(coded.width) * sampleAspectNum / sampleAspectDen;
    size.width = stretched < 1 ? 1 : stretched > 16384 ? 16384 : static_cast<std::int32_t>(stretched + 0.5);
  }
  return orientation.Turned(size);
}

inline FrameSize SourceInfo::DisplaySize() const {
  return DisplaySizeOf(FrameSize{width, height}, sampleAspectNum, sampleAspectDen, orientation);
}

// A frame is made where it is wanted: the player has each source convert
// it straight into the frame block.
struct VideoFrame {
  FrameSize size;
  double position = 0.0;  // seconds from the start of the clip
  bool keyFrame = true;   // decodes on its own; every picture of an uncompressed source does
  // Writes size.width * size.height BGRA pixels, rows packed, to `to`. Valid
  // until the source's next Read, Seek or Open.
  std::function<void(unsigned char* to)> render;

  void WriteTo(unsigned char* to) const {
    if (render) render(to);
  }
  // The pixels in a buffer of their own (tests and tools).
  std::vector<unsigned char> Pixels() const {
    std::vector<unsigned char> out(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
    if (!out.empty()) WriteTo(out.data());
    return out;
  }
};

struct StreamVariant {
  std::string name;
  std::int64_t bandwidth = 0;  // bits per second, 0 when not given
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string uri;             // absolute
};

struct SourceError {
  PlayerStatus status = StatusCannotOpen;
  std::string message;
};

class FrameSource {
 public:
  enum class ReadResult { Frame, End, Error };

  virtual ~FrameSource() = default;

  // Opens the source, or opens it again from the start (Refresh). On failure
  // Error() says why.
  virtual bool Open() = 0;
  virtual const SourceInfo& Info() const = 0;
  // The next frame, in BGRA, no larger than the options' maxPixelBytes.
  virtual ReadResult Read(VideoFrame& frame) = 0;
  // The next Read gives the first frame at or after `seconds`. False (with
  // the source unchanged) when the source cannot seek.
  virtual bool Seek(double seconds) = 0;
  // Back to the start to play it again (a loop): like Seek(0), but the
  // sound already decoded from the end still plays, so that the two meet
  // without a gap.
  virtual bool Rewind() { return Seek(0.0); }
  // The player is `seconds` behind real time (0 when it is in time); a
  // source that decodes may skip work until it has caught up.
  virtual void SetLate(double /*seconds*/) {}

  // Variants of a multi-variant stream; empty for the others.
  virtual std::vector<StreamVariant> Variants() const { return {}; }
  virtual std::size_t CurrentVariant() const { return 0; }
  // Switches to another variant and goes on near `position`. False, with
  // Error() saying why, when it cannot: the variant that played is opened
  // again near `position` (where that fails too, Read ends in Error).
  virtual bool SelectVariant(std::size_t /*index*/, double /*position*/) { return false; }
  // The sound that plays with the picture, null when there is none.
  virtual SoundOutput* Sound() { return nullptr; }
  // After Read gave End: what the host is to know of how it ended (a file
  // cut short, a picture that never started), empty when nothing.
  virtual std::string EndNote() const { return std::string(); }

  const SourceError& Error() const { return error_; }

 protected:
  bool Fail(PlayerStatus status, const std::string& message) {
    error_.status = status;
    error_.message = message;
    return false;
  }

 private:
  SourceError error_;
};
