#include "player/OstraZQPlayer.h"
#include "player/OstraZQPlayerImpl.h"

extern "C" VESTRAL_ZQ::OstraZQPlayer* CreateOstraZQPlayer(OstraZQPlayerCallback* callback) {
  auto* player = new OstraZQPlayerImpl(callback);
  if (!player->StartWorker()) {
    // Without its worker the player could never call back; hand out nothing.
    delete player;
    return nullptr;
  }
  return player;
}
