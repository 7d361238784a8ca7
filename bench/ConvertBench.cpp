// A decoded picture to the BGRA that the frame block holds: the player's own
// conversion of 4:2:0 (YuvConverter) against libswscale set up as the
// player sets it up for the pictures it leaves to it.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

#include "playerapp/YuvConverter.h"

namespace {

// Input planes and output buffer for one 4:2:0 picture. Chroma is halved both ways, so 640x360
// takes 230,400 bytes of y, 57,600 each of u and v, and 921,600 of bgra. Width and height must be
// even, or the quarter-size planes no longer match. `y` is declared first because the other sizes
// are computed from it.
struct Picture {
  int width, height;
  std::vector<unsigned char> y, u, v, bgra;

  Picture(int w, int h)
      : width(w), height(h), y(static_cast<std::size_t>(w) * h), u(y.size() / 4), v(y.size() / 4),
        bgra(y.size() * 4) {
    // The fixed seed gives both benchmarks the same noise on every run. The unsigned product
    // wraps, and the top byte is kept: the first value is 1015568748 >> 24 = 60.
    std::uint32_t seed = 1;
    for (auto* plane : {&y, &u, &v})
      for (unsigned char& c : *plane) c = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
  }
};

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 360})->Args({1920, 1080});
}

void BM_YuvConverter(benchmark::State& state) {
  Picture p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  YuvPlanes planes;
  planes.y = p.y.data();
  planes.u = p.u.data();
  planes.v = p.v.data();
  planes.yStride = p.width;
  planes.chromaStride = p.width / 2;
  for (auto _ : state) {
    YuvConverter::ToBgra(planes, p.width, p.height, YuvMatrix::kBt601, false, p.bgra.data());
    // Makes the compiler treat the written pixels as observed, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Items are pixels, so the rates of the two picture sizes can be compared directly.
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
  state.SetLabel(YuvConverter::Vectorized() ? "AVX2" : "one pixel at a time");
}
BENCHMARK(BM_YuvConverter)->Apply(Sizes);

void BM_Swscale(benchmark::State& state) {
  Picture p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, p.width, p.height, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  // Limited-range BT.601 in, full range out; brightness 0, with contrast and saturation at 1.0 in
  // 16.16 fixed point.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU601), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
  const std::uint8_t* const src[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int srcStrides[3] = {p.width, p.width / 2, p.width / 2};
  std::uint8_t* const dst[1] = {p.bgra.data()};
  const int dstStrides[1] = {p.width * 4};
  for (auto _ : state) {
    sws_scale(sws, src, srcStrides, 0, p.height, dst, dstStrides);
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}
BENCHMARK(BM_Swscale)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
