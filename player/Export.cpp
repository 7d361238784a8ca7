#include "OstraZQPlayer.h"

// The player object arrives with the worker; until then the factory has
// nothing to give.
extern "C" VESTRAL_ZQ::OstraZQPlayer* CreateOstraZQPlayer(OstraZQPlayerCallback*) {
  return nullptr;
}
