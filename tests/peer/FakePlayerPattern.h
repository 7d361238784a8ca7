// The pixel pattern the fake player writes, shared with the tests that check
// delivered frames byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline unsigned char PatternByte(std::int32_t seed, std::size_t index) {
  return static_cast<unsigned char>((index * 7 + index / 4099 + static_cast<std::size_t>(seed) * 31) & 0xFF);
}

inline void FillPattern(unsigned char* pixels, std::int32_t width, std::int32_t height, std::int32_t seed) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  for (std::size_t i = 0; i < bytes; ++i) pixels[i] = PatternByte(seed, i);
}
