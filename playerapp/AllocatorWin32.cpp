// Windows: the process heap has no per-thread arenas to limit, and its
// thresholds are its own.
#include "playerapp/Allocator.h"

void TuneAllocator() {}
