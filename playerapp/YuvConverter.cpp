#include "playerapp/YuvConverter.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define OZQ_YUV_AVX2 1
#endif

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

#ifdef OZQ_YUV_AVX2
#define OZQ_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Eight pixels of one row in 32-bit lanes, with Convert's arithmetic, so
// that the two give the same bytes. bt, gt, rt: each pixel's chroma term
// with the luma's offset and rounding in it.
OZQ_AVX2_INLINE void EightToBgra(const unsigned char* y, __m256i scale, __m256i bt, __m256i gt, __m256i rt,
                                 __m256i alpha, __m256i order, unsigned char* out) {
  const __m256i luma =
      _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y))), scale);
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(luma, bt), 16);
  const __m256i g = _mm256_srai_epi32(_mm256_add_epi32(luma, gt), 16);
  const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(luma, rt), 16);
  // Per 128-bit lane: b0-3 g0-3 r0-3 a0-3, clamped to 0..255, then
  // interleaved into four BGRA pixels.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, alpha));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(bytes, order));
}

// The pixels of one row, or of two (y1 not null) that share their chroma,
// with one chroma sample per two pixels, sixteen at a time; returns how many
// of each row it did.
__attribute__((target("avx2"))) std::int32_t RowsToBgraAvx2(const Matrix& m, const unsigned char* y0,
                                                           const unsigned char* y1, const unsigned char* u,
                                                           const unsigned char* v, std::int32_t width,
                                                           unsigned char* out0, unsigned char* out1) {
  // Convert's (y - yOffset) * yScale + 32768 + c * (u - 128) as
  // y * yScale + c * u + (what the constants add up to).
  const int base = 32768 - m.yOffset * m.yScale;
  const __m256i scale = _mm256_set1_epi32(m.yScale), alpha = _mm256_set1_epi32(255);
  const __m256i bu = _mm256_set1_epi32(m.bu), gu = _mm256_set1_epi32(m.gu), gv = _mm256_set1_epi32(m.gv),
                rv = _mm256_set1_epi32(m.rv);
  const __m256i bBase = _mm256_set1_epi32(base - 128 * m.bu), gBase = _mm256_set1_epi32(base - 128 * (m.gu + m.gv)),
                rBase = _mm256_set1_epi32(base - 128 * m.rv);
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i cu = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)));
    const __m256i cv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
    // The terms of 8 chroma samples, their halves swapped across the lanes
    // so that the per-lane unpacks below give each of 16 pixels its own.
    const __m256i bt = _mm256_permute4x64_epi64(_mm256_add_epi32(_mm256_mullo_epi32(cu, bu), bBase), 0xD8);
    const __m256i gt = _mm256_permute4x64_epi64(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(cu, gu), _mm256_mullo_epi32(cv, gv)), gBase), 0xD8);
    const __m256i rt = _mm256_permute4x64_epi64(_mm256_add_epi32(_mm256_mullo_epi32(cv, rv), rBase), 0xD8);
    const __m256i btLow = _mm256_unpacklo_epi32(bt, bt), btHigh = _mm256_unpackhi_epi32(bt, bt);
    const __m256i gtLow = _mm256_unpacklo_epi32(gt, gt), gtHigh = _mm256_unpackhi_epi32(gt, gt);
    const __m256i rtLow = _mm256_unpacklo_epi32(rt, rt), rtHigh = _mm256_unpackhi_epi32(rt, rt);
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    EightToBgra(y0 + x, scale, btLow, gtLow, rtLow, alpha, order, out0 + at);
    EightToBgra(y0 + x + 8, scale, btHigh, gtHigh, rtHigh, alpha, order, out0 + at + 32);
    if (y1 == nullptr) continue;
    EightToBgra(y1 + x, scale, btLow, gtLow, rtLow, alpha, order, out1 + at);
    EightToBgra(y1 + x + 8, scale, btHigh, gtHigh, rtHigh, alpha, order, out1 + at + 32);
  }
  return x;
}

// Asked on first use: __builtin_cpu_supports would put the compiler
// library's probe of every CPU feature into each player's start.
bool HasAvx2() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    // The system saves the vector registers' upper halves.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
  }();
  return has;
}
#else
// Elsewhere pixel by pixel.
bool HasAvx2() { return false; }
std::int32_t RowsToBgraAvx2(const Matrix&, const unsigned char*, const unsigned char*, const unsigned char*,
                            const unsigned char*, std::int32_t, unsigned char*, unsigned char*) {
  return 0;
}
#endif

void RowToBgra(const Matrix& m, const YuvPlanes& planes, const unsigned char* y, const unsigned char* u,
               const unsigned char* v, std::int32_t from, std::int32_t width, unsigned char* out) {
  out += static_cast<std::size_t>(from) * 4;
  for (std::int32_t x = from; x < width; ++x, out += 4) {
    const int cx = x >> planes.chromaShiftX;
    Convert(m, y[x], u != nullptr ? u[cx] : 128, v != nullptr ? v[cx] : 128, out);
    out[3] = 255;
  }
}

}  // namespace

bool YuvConverter::Vectorized() { return HasAvx2(); }

void YuvConverter::PixelToBgr(int y, int u, int v, YuvMatrix matrix, bool fullRange, unsigned char bgr[3]) {
  Convert(MatrixFor(matrix, fullRange), y, u, v, bgr);
}

void YuvConverter::ToBgra(const YuvPlanes& planes, std::int32_t width, std::int32_t height,
                          YuvMatrix matrix, bool fullRange, unsigned char* bgra) {
  const Matrix& m = MatrixFor(matrix, fullRange);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const bool vector = planes.u != nullptr && planes.v != nullptr && planes.chromaShiftX == 1 && HasAvx2();
  // Rows that share their chroma go together.
  const std::int32_t step = planes.chromaShiftY == 1 ? 2 : 1;
  for (std::int32_t row = 0; row < height; row += step) {
    const std::int32_t rows = row + step <= height ? step : 1;
    const unsigned char* y0 = planes.y + static_cast<std::size_t>(row) * planes.yStride;
    const unsigned char* y1 = rows == 2 ? y0 + planes.yStride : nullptr;
    const std::size_t chromaRow = static_cast<std::size_t>(row >> planes.chromaShiftY) * planes.chromaStride;
    const unsigned char* u = planes.u != nullptr ? planes.u + chromaRow : nullptr;
    const unsigned char* v = planes.v != nullptr ? planes.v + chromaRow : nullptr;
    unsigned char* out0 = bgra + static_cast<std::size_t>(row) * rowBytes;
    unsigned char* out1 = out0 + rowBytes;
    // The vector path takes what it can of each row from the left.
    const std::int32_t done = vector ? RowsToBgraAvx2(m, y0, y1, u, v, width, out0, out1) : 0;
    RowToBgra(m, planes, y0, u, v, done, width, out0);
    if (y1 != nullptr) RowToBgra(m, planes, y1, u, v, done, width, out1);
  }
}
