#include "playerapp/Orientation.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;  // radians

}  // namespace

Orientation Orientation::FromDisplayMatrix(const std::int32_t matrix[9]) {
  const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
  Orientation out;
  const double determinant = a * d - b * c;
  if (determinant == 0) return out;
  out.mirrored = determinant < 0;
  // A mirror maps x to -x before the turn, so the first column of a
  // mirrored matrix is the turn's negated.
  const double x = out.mirrored ? -a : a;
  const double y = out.mirrored ? -b : b;
  // The turn takes the x axis to (cos t, sin t), t clockwise in rows-down
  // picture coordinates.
  const double turns = std::atan2(y, x) / kQuarterTurn;
  out.quarterTurns = (static_cast<int>(std::lround(turns)) % 4 + 4) % 4;
  return out;
}

void Orientation::Apply(const unsigned char* source, FrameSize sourceSize, unsigned char* target) const {
  const std::int64_t w = sourceSize.width, h = sourceSize.height;
  if (w <= 0 || h <= 0) return;
  const FrameSize out = Turned(sourceSize);
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) * 4;
  for (std::int64_t ty = 0; ty < out.height; ++ty) {
    // Where target pixel (0, ty) comes from, and how the source moves with
    // each step right in the target, before the mirror.
    std::int64_t sx = 0, sy = ty, dx = 1, dy = 0;
    switch (quarterTurns) {
      case 1: sx = ty; sy = h - 1; dx = 0; dy = -1; break;
      case 2: sx = w - 1; sy = h - 1 - ty; dx = -1; break;
      case 3: sx = w - 1 - ty; sy = 0; dx = 0; dy = 1; break;
      default: break;
    }
    if (mirrored) {
      sx = w - 1 - sx;
      dx = -dx;
    }
    std::ptrdiff_t at = sy * stride + sx * 4;
    const std::ptrdiff_t step = dy * stride + dx * 4;
    unsigned char* to = target + static_cast<std::size_t>(ty) * out.width * 4;
    for (std::int64_t tx = 0; tx < out.width; ++tx, at += step, to += 4) std::memcpy(to, source + at, 4);
  }
}
