// glibc: a fixed, small arena count (its default grows to eight per core).
#include <malloc.h>

#include "playerapp/AllocatorArenas.h"

namespace {

constexpr int kArenas = 2;

}  // namespace

void LimitAllocatorArenas() { mallopt(M_ARENA_MAX, kArenas); }
