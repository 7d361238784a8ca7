/*
 * Finds a frame size that stays within a byte budget and resamples pixels to a given size. Neither
 * step keeps any state.
 */
#include "playerapp/Scaler.h"

#include <cmath>
#include <cstring>

// Bytes grow with the square of the side, hence the square root: 1920x1080 takes 8294400 bytes, so
// a budget of 2073600 gives a scale of 0.5 and 960x540.
FrameSize Scaler::Fit(std::int32_t width, std::int32_t height, std::uint64_t maxBytes) {
  if (width <= 0 || height <= 0) return FrameSize{};
  const auto bytes = [](std::uint64_t w, std::uint64_t h) { return w * h * 4; };
  if (bytes(width, height) <= maxBytes) return FrameSize{width, height};
  const double scale = std::sqrt(static_cast<double>(maxBytes) / static_cast<double>(bytes(width, height)));
  std::int64_t w = static_cast<std::int64_t>(width * scale);
  std::int64_t h = static_cast<std::int64_t>(height * scale);
  // A very thin picture can round to nothing. 10000x1 in 10000 bytes scales to 5000x0, is raised
  // to 5000x1, and the loop below then narrows it to 2500x1.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  // The square root may round either way; step down until it fits, shrinking
  // the side that keeps the aspect closest.
  while (bytes(w, h) > maxBytes) {
    // Compares w/width with h/height without dividing; the side that has shrunk less gives up the
    // next pixel.
    if (w > 1 && (h == 1 || w * static_cast<std::int64_t>(height) >= h * static_cast<std::int64_t>(width)))
      --w;
    else
      --h;
  }
  return FrameSize{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

void Scaler::Downscale(const unsigned char* source, FrameSize sourceSize, unsigned char* target,
                       FrameSize targetSize) {
  if (targetSize.width <= 0 || targetSize.height <= 0) return;
  if (targetSize.width == sourceSize.width && targetSize.height == sourceSize.height) {
    std::memcpy(target, source, static_cast<std::size_t>(sourceSize.width) * sourceSize.height * 4);
    return;
  }
  const std::size_t sourceStride = static_cast<std::size_t>(sourceSize.width) * 4;
  for (std::int32_t y = 0; y < targetSize.height; ++y) {
    // Whole-number form of (y + 0.5) * source / target. Going from 4 rows to 2 picks rows 1 and 3,
    // and the result stays below the source height.
    const std::int64_t sy = (2 * static_cast<std::int64_t>(y) + 1) * sourceSize.height / (2 * targetSize.height);
    const unsigned char* row = source + static_cast<std::size_t>(sy) * sourceStride;
    unsigned char* out = target + static_cast<std::size_t>(y) * targetSize.width * 4;
    for (std::int32_t x = 0; x < targetSize.width; ++x) {
      const std::int64_t sx = (2 * static_cast<std::int64_t>(x) + 1) * sourceSize.width / (2 * targetSize.width);
      std::memcpy(out + static_cast<std::size_t>(x) * 4, row + static_cast<std::size_t>(sx) * 4, 4);
    }
  }
}
