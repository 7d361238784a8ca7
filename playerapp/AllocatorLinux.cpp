// glibc: a fixed, small arena count (its default grows to eight per core),
// and the thresholds that glibc itself moves to once it has freed blocks of
// these sizes. Before that, each block of 128 KiB or more is a mapping of
// its own, unmapped when freed, so the pages of the probe's decoder
// contexts and pictures were faulted in fresh once more for the decoder
// that plays.
#include <malloc.h>

#include "playerapp/Allocator.h"

namespace {

constexpr int kArenas = 2;
constexpr int kMapThreshold = 32 << 20;  // glibc's own ceiling for it on 64-bit
constexpr int kTrimThreshold = 2 * kMapThreshold;

}  // namespace

void TuneAllocator() {
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}
