// Numbers from outside (JSON members, command-line values, file header
// fields) arrive as doubles of any size. Converting one that does not fit
// the target type is undefined behaviour, so every such conversion goes
// through here and saturates instead.
#pragma once

#include <cmath>
#include <limits>

// `value` truncated toward zero and clamped to [low, high]; NaN counts as 0.
template <typename Int>
Int ClampToInt(double value, Int low = std::numeric_limits<Int>::lowest(),
               Int high = std::numeric_limits<Int>::max()) {
  if (std::isnan(value)) value = 0;
  // Compared as doubles: a bound that a double cannot hold exactly (the
  // int64 maximum) rounds up, so whatever passes the test fits.
  if (value <= static_cast<double>(low)) return low;
  if (value >= static_cast<double>(high)) return high;
  return static_cast<Int>(value);
}

// `value` clamped to what a float holds (NaN stays NaN).
inline float ClampToFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return std::numeric_limits<float>::lowest();
  return static_cast<float>(value);
}
