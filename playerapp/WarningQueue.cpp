/*
 * Holds warnings under a lock and releases them through a token bucket: each line sent costs one
 * token, and tokens refill with time.
 */
#include "playerapp/WarningQueue.h"

#include <algorithm>

WarningQueue::WarningQueue(std::size_t capacity, std::uint32_t perSecond)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      perSecond_(std::max<std::uint32_t>(perSecond, 1)),
      tokens_(static_cast<double>(perSecond_)) {}

void WarningQueue::Push(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) return;
  // The limit excludes the dots, so a cut message can reach 303 bytes.
  if (message.size() > kMaxMessageBytes) {
    // Cut at a character boundary: the text goes into JSON as UTF-8.
    std::size_t cut = kMaxMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    message.resize(cut);
    message += "...";
  }
  std::lock_guard<std::mutex> guard(lock_);
  // A full queue turns away the newcomer and keeps the older messages.
  if (waiting_.size() >= capacity_) {
    ++lost_;
    return;
  }
  waiting_.push_back(std::move(message));
}

bool WarningQueue::TakeToken(std::uint64_t nowMs) {
  if (!started_) {
    started_ = true;
    lastMs_ = nowMs;
  }
  // A time that has not advanced earns nothing, and the unsigned difference cannot wrap. At 4 per
  // second, 250 ms earn one token.
  if (nowMs > lastMs_) {
    tokens_ = std::min<double>(perSecond_, tokens_ + static_cast<double>(nowMs - lastMs_) * perSecond_ / 1000.0);
    lastMs_ = nowMs;
  }
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

std::vector<std::string> WarningQueue::Take(std::uint64_t nowMs) {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> guard(lock_);
  // Emptiness is tested first so that no token is spent without a message to send.
  while (!waiting_.empty() && TakeToken(nowMs)) {
    out.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  // Messages that never got in are named after those that did.
  if (waiting_.empty() && lost_ > 0 && TakeToken(nowMs)) {
    out.push_back(std::to_string(lost_) + (lost_ == 1 ? " more warning" : " more warnings") +
                  " not shown");
    // Cleared only once the line is queued for sending; without a token the count keeps growing.
    lost_ = 0;
  }
  return out;
}
