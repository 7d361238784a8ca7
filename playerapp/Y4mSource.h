// Uncompressed YUV4MPEG2 files: 8-bit 4:2:0 (every siting), 4:2:2, 4:4:4 and
// grey ("mono"), video range unless the header says XCOLORRANGE=FULL; at
// most 16384 on a side and 2^25 pixels (8K UHD fits). The format names no
// matrix, so the size chooses one as for any untagged stream
// (AssumedYuvMatrix: BT.709 for HD, BT.601 below).
// Frames are converted to BGRA here, without FFmpeg, so Y4M plays on every
// platform.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "playerapp/FrameSource.h"
#include "playerapp/YuvMatrix.h"

struct Y4mHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rateNumerator = 25;  // the format's default when F is missing
  std::int32_t rateDenominator = 1;
  int chromaShiftX = 1;
  int chromaShiftY = 1;
  bool grey = false;
  bool fullRange = false;
  std::string chroma = "420";
  // A pixel's width to its height; 1:1 where the header leaves it unknown
  // (A0:0) or out.
  std::int32_t aspectNumerator = 1;
  std::int32_t aspectDenominator = 1;

  // Bytes of one frame's planes.
  std::uint64_t FrameBytes() const;
};

class Y4mSource final : public FrameSource {
 public:
  explicit Y4mSource(const SourceOptions& options);

  // Parses the stream header line (without its newline). False with a
  // reason for anything this source cannot read.
  static bool ParseHeader(const std::string& line, Y4mHeader& out, std::string& why);
  // The file path of a Y4M URL ("x.y4m", "file:///x.y4m", as LocalNameOf
  // reads it); empty otherwise.
  static std::string PathOf(const std::string& url);

  bool Open() override;
  const SourceInfo& Info() const override { return info_; }
  ReadResult Read(VideoFrame& frame) override;
  bool Seek(double seconds) override;

 private:
  // Reads one "FRAME...\n" line at the present position.
  bool ReadFrameLine();

  SourceOptions options_;
  SourceInfo info_;
  Y4mHeader header_;
  YuvMatrix matrix_ = YuvMatrix::kBt601;
  std::ifstream file_;
  std::streamoff firstFrame_ = 0;
  std::streamoff fileSize_ = 0;
  std::vector<std::streamoff> frameStarts_;  // known "FRAME" positions, in order
  std::int64_t next_ = 0;
  std::vector<unsigned char> planes_;
  std::vector<unsigned char> full_;
  FrameSize outputSize_;
};
