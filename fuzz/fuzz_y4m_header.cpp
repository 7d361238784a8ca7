// A Y4M file as the reference player reads it: the input is the whole file,
// opened, read for a few frames, sought to a position taken from the last
// input bytes (finite and not negative, as the player's Seek command and its
// initial position give it) and read again. Run it with -malloc_limit_mb=512 or lower: a small header
// must not make the source allocate hundreds of MB.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "playerapp/FrameSource.h"
#include "playerapp/FrameWriter.h"
#include "playerapp/Y4mSource.h"

namespace {

constexpr int kFramesRead = 3;

const std::string& FilePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
    p += "/ozq-fuzz-y4m-" + std::to_string(getpid()) + ".y4m";
    std::atexit([] { std::remove(FilePath().c_str()); });
    return p;
  }();
  return path;
}

void CheckFrame(const VideoFrame& frame, const SourceInfo& info) {
  FUZZ_CHECK(frame.size.width > 0 && frame.size.height > 0);
  // As meant to be seen (the header's pixel aspect), or smaller to fit.
  const FrameSize display = info.DisplaySize();
  FUZZ_CHECK(frame.size.width <= display.width && frame.size.height <= display.height);
  const std::uint64_t bytes = static_cast<std::uint64_t>(frame.size.width) * frame.size.height * 4;
  FUZZ_CHECK(bytes <= FrameWriter::kMaxPixelBytes);
  FUZZ_CHECK(frame.Pixels().size() == bytes);
  FUZZ_CHECK(std::isfinite(frame.position) && frame.position >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = FilePath();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The header on its own, as Open reads it.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  Y4mHeader header;
  std::string why;
  const bool headerOk = newline != std::string::npos && newline < 4096 &&
                        Y4mSource::ParseHeader(bytes.substr(0, newline), header, why);
  if (headerOk) {
    FUZZ_CHECK(header.width >= 1 && header.height >= 1);
    FUZZ_CHECK(header.rateNumerator > 0 && header.rateDenominator > 0);
    FUZZ_CHECK(header.FrameBytes() >= static_cast<std::uint64_t>(header.width) * header.height);
  }

  SourceOptions options;
  options.url = path;
  options.maxPixelBytes = FrameWriter::kMaxPixelBytes;
  Y4mSource source(options);
  const bool opened = source.Open();
  FUZZ_CHECK(opened == headerOk);
  if (!opened) {
    FUZZ_CHECK(!source.Error().message.empty());
    return 0;
  }
  const SourceInfo& info = source.Info();
  FUZZ_CHECK(info.width == header.width && info.height == header.height);
  FUZZ_CHECK(info.frameRate > 0 && std::isfinite(info.frameRate));

  VideoFrame frame;
  for (int i = 0; i < kFramesRead; ++i) {
    const FrameSource::ReadResult result = source.Read(frame);
    if (result != FrameSource::ReadResult::Frame) break;
    CheckFrame(frame, info);
  }

  // Mostly a position within a few hours; a last byte from 0xF0 up asks for
  // any finite double instead, as a command's JSON number may be.
  FuzzedDataProvider tail(data, size);
  double seconds = 0;
  if (tail.ConsumeIntegral<std::uint8_t>() < 0xF0) {
    seconds = tail.ConsumeIntegral<std::uint16_t>() / 10.0;
  } else {
    seconds = std::fabs(tail.ConsumeFloatingPoint<double>());
    if (!std::isfinite(seconds)) seconds = 0;
  }
  FUZZ_CHECK(source.Seek(seconds));
  if (source.Read(frame) == FrameSource::ReadResult::Frame) CheckFrame(frame, info);
  return 0;
}
