/*
 * Exports the C functions a host calls: a factory that hands out a player only once its worker
 * runs, and queries that fill size-prefixed structs.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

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

static_assert(OZQ_VERSION_NUMBER == OSTRAZQPLAYER_VERSION_NUMBER, "the public header's version is the project's");

extern "C" bool OstraZQPlayerGetFrameInfo(VESTRAL_ZQ::OstraZQPlayer* player, OstraZQFrameInfo* info) {
  return OstraZQPlayerImpl::FrameInfoOf(player, info);
}

extern "C" bool OstraZQPlayerGetState(VESTRAL_ZQ::OstraZQPlayer* player, OstraZQPlayerState* state) {
  return OstraZQPlayerImpl::StateOf(player, state);
}

extern "C" bool OstraZQPlayerGetVersion(OstraZQVersion* version) {
  // Below 4 bytes even the size written back would not fit.
  if (version == nullptr || version->size < sizeof(std::uint32_t)) return false;
  OstraZQVersion filled{};
  filled.number = OSTRAZQPLAYER_VERSION_NUMBER;
  std::snprintf(filled.text, sizeof filled.text, "%s", OZQ_VERSION_TEXT);
  // A caller's size of 8 gets size and number but no text; 40 gets 32, later bytes untouched.
  const std::uint32_t size = version->size < sizeof filled ? version->size : static_cast<std::uint32_t>(sizeof filled);
  // Set before the copy, which carries it back.
  filled.size = size;
  std::memcpy(version, &filled, size);
  return true;
}
