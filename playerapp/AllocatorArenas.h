// The player's heap: one of many player processes in a host's machine, it
// keeps few allocator arenas instead of one per thread that ever allocated
// (each keeps pages of its own). Its threads allocate little once playing:
// pictures come from the decoder's pools.
#pragma once

// Main thread, first thing, before any other thread starts.
void LimitAllocatorArenas();
