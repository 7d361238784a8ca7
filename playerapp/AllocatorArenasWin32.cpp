// Windows: the process heap has no per-thread arenas to limit.
#include "playerapp/AllocatorArenas.h"

void LimitAllocatorArenas() {}
