// Fitting frames into the shared frame block, and a plain downscale of BGRA
// pixels for the sources that do not scale on their own.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class Scaler {
 public:
  // The largest size with the aspect of width x height (each side rounded
  // down, at least 1) whose BGRA pixels take at most maxBytes; the size
  // itself when it fits. Zero or negative sides give 0 x 0.
  static FrameSize Fit(std::int32_t width, std::int32_t height, std::uint64_t maxBytes);

  // Nearest-pixel resampling, sampling at each target pixel's centre. Rows
  // are packed (width * 4 bytes). Source and target must not overlap.
  static void Downscale(const unsigned char* source, FrameSize sourceSize, unsigned char* target,
                        FrameSize targetSize);
};
