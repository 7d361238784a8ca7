// 8-bit planar YUV to BGRA with the BT.601 or BT.709 matrix, in integer
// arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "playerapp/YuvMatrix.h"

struct YuvPlanes {
  const unsigned char* y = nullptr;
  const unsigned char* u = nullptr;  // null for grey-only frames
  const unsigned char* v = nullptr;
  std::size_t yStride = 0;
  std::size_t chromaStride = 0;
  int chromaShiftX = 1;  // 4:2:0 and 4:2:2: 1; 4:4:4: 0
  int chromaShiftY = 1;  // 4:2:0: 1; 4:2:2 and 4:4:4: 0
};

class YuvConverter {
 public:
  // fullRange: Y and C span 0..255 (JPEG style); otherwise the video range,
  // Y 16..235 and C 16..240, as most YUV files are.
  static void ToBgra(const YuvPlanes& planes, std::int32_t width, std::int32_t height,
                     YuvMatrix matrix, bool fullRange, unsigned char* bgra);
  // True when ToBgra takes rows with one chroma sample per two pixels
  // sixteen pixels at a time (x86's AVX2), with the same bytes as one by one.
  static bool Vectorized();
  // One pixel, for tests and the plain cases.
  static void PixelToBgr(int y, int u, int v, YuvMatrix matrix, bool fullRange, unsigned char bgr[3]);
};
