// The public header compiles on its own, with no other include before it.
#include "OstraZQPlayer.h"

static_assert(sizeof(VESTRAL_ZQ::OstraZQPlayer*) == sizeof(void*), "pointer-sized interface");
