// glibc: a fixed, small arena count (its default grows to eight per core),
// and blocks of up to 4 MiB from the heap from the start, where glibc puts
// them only once it has freed one that large. Until then each block of
// 128 KiB or more is a mapping of its own, unmapped when freed, so the pages
// of the stream probe's decoder contexts and pictures were faulted in afresh
// for the decoder that plays. Larger blocks (the pictures of 4K and up) stay
// mappings of their own, given back when freed.
#include <malloc.h>

#include "playerapp/Allocator.h"

namespace {

constexpr int kArenas = 2;
constexpr int kMapThreshold = 4 << 20;
constexpr int kTrimThreshold = 2 * kMapThreshold;  // glibc's own ratio of the two

}  // namespace

void TuneAllocator() {
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}
