// glibc: a fixed, small arena count (its default grows to eight per core),
// and blocks of up to 1 MiB from the heap from the start. glibc serves each
// block of 128 KiB or more with a mapping of its own, unmapped when freed,
// until its first such frees raise that threshold; the first are the stream
// probe's decoder contexts and pictures (up to 0.8 MB each), whose pages
// were then faulted in afresh for the decoder that plays. Blocks of 1 MiB
// and more (pictures of 1080p and up) stay mappings of their own, as
// glibc's threshold leaves them after the probe, so the many decoder
// threads of fast mode take them without the two arenas' locks.
#include <malloc.h>

#include "playerapp/Allocator.h"

namespace {

constexpr int kArenas = 2;
constexpr int kMapThreshold = 1 << 20;
constexpr int kTrimThreshold = 2 * kMapThreshold;  // glibc's own ratio of the two

}  // namespace

void TuneAllocator() {
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}
