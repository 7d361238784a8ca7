#include "playerapp/YuvConverter.h"

namespace {

inline unsigned char Clamp(int value) {
  return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Coefficients scaled by 2^16.
struct Matrix {
  int yOffset, yScale, rv, gu, gv, bu;
};
constexpr Matrix kVideoRange601{16, 76309, 104597, -25675, -53279, 132201};
constexpr Matrix kFullRange601{0, 65536, 91881, -22554, -46802, 116130};
constexpr Matrix kVideoRange709{16, 76309, 117489, -13975, -34925, 138438};
constexpr Matrix kFullRange709{0, 65536, 103206, -12276, -30679, 121609};

const Matrix& MatrixFor(YuvMatrix matrix, bool fullRange) {
  if (matrix == YuvMatrix::kBt709) return fullRange ? kFullRange709 : kVideoRange709;
  return fullRange ? kFullRange601 : kVideoRange601;
}

inline void Convert(const Matrix& m, int y, int u, int v, unsigned char* bgr) {
  const int luma = (y - m.yOffset) * m.yScale + 32768;
  const int cu = u - 128, cv = v - 128;
  bgr[0] = Clamp((luma + m.bu * cu) >> 16);
  bgr[1] = Clamp((luma + m.gu * cu + m.gv * cv) >> 16);
  bgr[2] = Clamp((luma + m.rv * cv) >> 16);
}

}  // namespace

void YuvConverter::PixelToBgr(int y, int u, int v, YuvMatrix matrix, bool fullRange, unsigned char bgr[3]) {
  Convert(MatrixFor(matrix, fullRange), y, u, v, bgr);
}

void YuvConverter::ToBgra(const YuvPlanes& planes, std::int32_t width, std::int32_t height,
                          YuvMatrix matrix, bool fullRange, unsigned char* bgra) {
  const Matrix& m = MatrixFor(matrix, fullRange);
  for (std::int32_t row = 0; row < height; ++row) {
    const unsigned char* y = planes.y + static_cast<std::size_t>(row) * planes.yStride;
    const std::size_t chromaRow = static_cast<std::size_t>(row >> planes.chromaShiftY) * planes.chromaStride;
    const unsigned char* u = planes.u != nullptr ? planes.u + chromaRow : nullptr;
    const unsigned char* v = planes.v != nullptr ? planes.v + chromaRow : nullptr;
    unsigned char* out = bgra + static_cast<std::size_t>(row) * width * 4;
    for (std::int32_t x = 0; x < width; ++x, out += 4) {
      const int cx = x >> planes.chromaShiftX;
      Convert(m, y[x], u != nullptr ? u[cx] : 128, v != nullptr ? v[cx] : 128, out);
      out[3] = 255;
    }
  }
}
