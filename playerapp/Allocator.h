// The player's heap. One of many player processes in a host's machine, it
// keeps few allocator arenas instead of one per thread that ever allocated
// (each keeps pages of its own); its threads allocate little once playing,
// pictures come from the decoder's pools. And it keeps what it frees at the
// start for what it allocates next: the stream probe's decoder is freed
// just before the one that plays is made, of the same sizes.
#pragma once

// Main thread, first thing, before any other thread starts.
void TuneAllocator();
