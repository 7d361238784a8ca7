/*
 * Stores what the library's callbacks deliver and lets a test wait for it from another thread. A
 * callback does its slow or outside work first, without the lock: hooks, pixel matching, JSON
 * parsing. It then takes lock_, extends the typed list and ends in AddLocked, which adds the text
 * form and wakes the waiters. The waits are conditions over those lists, checked under the same
 * lock. The getters return copies, so a test can inspect them while callbacks go on.
 */
#include "tests/support/Recorder.h"

#include <cjson/cJSON.h>

#include <chrono>

#include "tests/peer/FakePlayerPattern.h"

namespace support {

namespace {

// Returns the lowest seed whose pattern equals the whole frame. The first byte rules out most
// work: a seed that fits there gets the full comparison, which stops at the first wrong byte.
int MatchSeed(int32_t width, int32_t height, const unsigned char* pixels) {
  if (pixels == nullptr) return -1;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // The search reads pixels[0], which a frame with a zero side does not have.
  if (bytes == 0) return -1;
  // Find the seed from the first byte, then check every byte.
  for (int seed = 0; seed < 256; ++seed) {
    if (PatternByte(seed, 0) != pixels[0]) continue;
    bool all = true;
    for (std::size_t i = 0; i < bytes && all; ++i) all = PatternByte(seed, i) == pixels[i];
    if (all) return seed;
  }
  return -1;
}

}  // namespace

double TextEvent::Number(const char* member, double fallback) const {
  cJSON* document = cJSON_Parse(text.c_str());
  // Text that is not JSON leaves document null. The cJSON calls below accept null, so the caller
  // then gets the fallback.
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(document, member);
  const double value = cJSON_IsNumber(item) ? item->valuedouble : fallback;
  cJSON_Delete(document);
  return value;
}

std::string TextEvent::String(const char* member) const {
  cJSON* document = cJSON_Parse(text.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(document, member);
  // Copied into a std::string here because cJSON_Delete frees the characters that valuestring
  // points to.
  std::string value = cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(document);
  return value;
}

// Every callback notifies under the lock: once a waiter has seen "release"
// it may free the recorder, so nothing of it may be touched after the unlock.
void Recorder::AddLocked(std::string event) {
  events_.push_back(std::move(event));
  changed_.notify_all();
}

void Recorder::Note(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  AddLocked("note:" + text);
}

void Recorder::OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.hadPixels = pixels != nullptr;
  frame.seed = MatchSeed(width, height, pixels);
  // The smallest frame with a sequence has 16 bytes, such as 2x2 at 4 bytes a pixel. The first
  // byte is the lowest: 01 02 and six zero bytes give 513.
  if (pixels != nullptr && static_cast<std::int64_t>(width) * height * 4 >= 16) {
    std::uint64_t sequence = 0;
    for (int i = 0; i < 8; ++i) sequence |= static_cast<std::uint64_t>(pixels[i]) << (8 * i);
    frame.sequence = static_cast<std::int64_t>(sequence);
  }
  if (pixels != nullptr && readIndex) frame.patternIndex = readIndex(pixels, width, height);
  if (frameInfo != nullptr) {
    frame.info.size = sizeof frame.info;
    frame.hasInfo = frameInfo(player, &frame.info);
  }
  // Called before lock_ is taken, so the hook may use Note or the getters. The mutex is not
  // recursive, and calling the hook under it would deadlock there.
  if (onFrame) onFrame(pixels, width, height);
  std::lock_guard<std::mutex> guard(lock_);
  // Read under the same lock that guards the append to textEvents_, so the number fits the order
  // in events_.
  frame.eventsBefore = textEvents_.size();
  frames_.push_back(frame);
  if (keepLastPixels) {
    lastWidth_ = width;
    lastHeight_ = height;
    if (pixels != nullptr)
      lastPixels_.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    else
      lastPixels_.clear();
  }
  AddLocked("frame:" + std::to_string(width) + "x" + std::to_string(height) + "#" +
            std::to_string(frame.seed));
}

void Recorder::OnTextEvent(const char* text) {
  if (onText) onText(text);
  TextEvent event;
  event.text = text;
  // Stays empty when the text is not a JSON object or its "event" member is not a string.
  event.name = event.String("event");
  std::lock_guard<std::mutex> guard(lock_);
  textEvents_.push_back(event);
  AddLocked(std::string("text:") + text);
}

void Recorder::OnStatus(int32_t code) {
  if (onStatus) onStatus(code);
  std::lock_guard<std::mutex> guard(lock_);
  statuses_.push_back(code);
  AddLocked("status:" + std::to_string(code));
}

void Recorder::Release() {
  std::lock_guard<std::mutex> guard(lock_);
  ++releases_;
  AddLocked("release");
}

std::vector<std::string> Recorder::Events() {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<TextEvent> Recorder::TextEvents() {
  std::lock_guard<std::mutex> guard(lock_);
  return textEvents_;
}

std::vector<TextEvent> Recorder::EventsNamed(const std::string& name) {
  std::vector<TextEvent> out;
  // Walks a copy, so lock_ is not held during the comparison.
  for (const TextEvent& e : TextEvents())
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::int32_t> Recorder::Statuses() {
  std::lock_guard<std::mutex> guard(lock_);
  return statuses_;
}

std::vector<Frame> Recorder::Frames() {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_;
}

std::size_t Recorder::FrameCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_.size();
}

std::vector<unsigned char> Recorder::LastPixels(std::int32_t& width, std::int32_t& height) {
  // One lock covers size and pixels, so all three belong to the same frame.
  std::lock_guard<std::mutex> guard(lock_);
  width = lastWidth_;
  height = lastHeight_;
  return lastPixels_;
}

int Recorder::ReleaseCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return releases_;
}

bool Recorder::WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // The condition is tested before the first sleep, so something recorded earlier returns true at
  // once. It runs with lock_ held and must not call the recorder's locking methods.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

bool Recorder::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::uint32_t timeoutMs) {
  return WaitUntil([&] { return done(events_); }, timeoutMs);
}

bool Recorder::WaitForEvent(const std::string& event, std::uint32_t timeoutMs) {
  return WaitFor([&](const std::vector<std::string>& events) {
    for (const auto& e : events)
      if (e == event) return true;
    return false;
  }, timeoutMs);
}

bool Recorder::WaitForPrefix(const std::string& prefix, std::uint32_t timeoutMs) {
  return WaitFor([&](const std::vector<std::string>& events) {
    for (const auto& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }, timeoutMs);
}

bool Recorder::WaitForRelease(std::uint32_t timeoutMs) {
  return WaitUntil([&] { return releases_ > 0; }, timeoutMs);
}

bool Recorder::WaitForTextEvent(const std::string& name, std::size_t count, std::uint32_t timeoutMs) {
  // Counts from the first recorded event, not from the call: to wait for a second event of a name,
  // pass 2.
  return WaitUntil([&] {
    std::size_t seen = 0;
    for (const TextEvent& e : textEvents_) seen += e.name == name ? 1 : 0;
    return seen >= count;
  }, timeoutMs);
}

bool Recorder::WaitForStatus(std::uint32_t timeoutMs) {
  return WaitUntil([&] { return !statuses_.empty(); }, timeoutMs);
}

bool Recorder::WaitForFrames(std::size_t count, std::uint32_t timeoutMs) {
  return WaitUntil([&] { return frames_.size() >= count; }, timeoutMs);
}

bool Recorder::WaitForFrame(const std::function<bool(const Frame&)>& match, std::uint32_t timeoutMs) {
  // Kept across wake-ups so that match sees a frame only once. After three frames without a match,
  // the next wake-up starts at index 3. This relies on frames_ only growing.
  std::size_t checked = 0;
  return WaitUntil([&] {
    for (; checked < frames_.size(); ++checked)
      if (match(frames_[checked])) return true;
    return false;
  }, timeoutMs);
}

}  // namespace support
