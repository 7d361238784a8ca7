/*
 * Draws ids from one counter under a lock; pre-increment makes 10001 first.
 */
#include "player/InstanceCounter.h"

#include <mutex>

namespace {
std::mutex instanceCounterLock;
std::int32_t instanceCounter = 10000;
}  // namespace

std::int32_t NextInstanceId() {
  std::lock_guard<std::mutex> guard(instanceCounterLock);
  return ++instanceCounter;
}
