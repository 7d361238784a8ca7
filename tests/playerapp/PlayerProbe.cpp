/*
 * Records what the player library reports and lets a test block until a given event, status, frame
 * or release has come. Callbacks append to lists under one mutex and wake a shared condition
 * variable; the waits test those lists through WaitUntil, and the getters hand out copies, so a
 * test never holds a reference into data the library is still changing. Host joins a probe to a
 * player and frees the probe only once its Release was seen, or when there was no player at all.
 */
#include "PlayerProbe.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>

#include "PlayerHarness.h"
#include "platform/ModulePath.h"
#include "playerapp/PatternSource.h"

namespace probe {

// Malformed JSON, a missing member and a member of another type all give the fallback: cJSON's
// lookups accept the null that a failed parse returns.
double Event::Number(const char* member, double fallback) const {
  cJSON* document = cJSON_Parse(text.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(document, member);
  const double value = cJSON_IsNumber(item) ? item->valuedouble : fallback;
  cJSON_Delete(document);
  return value;
}

std::string Event::String(const char* member) const {
  cJSON* document = cJSON_Parse(text.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(document, member);
  // Copied before the tree is deleted, because valuestring belongs to it.
  std::string value = cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(document);
  return value;
}

// Each callback notifies under the lock: a test frees the probe once it has
// seen the Release, and the condition variable goes with it.
void Probe::OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) {
  FrameInfo info;
  info.width = width;
  info.height = height;
  if (pixels != nullptr) info.patternIndex = PatternSource::ReadIndex(pixels, width, height);
  std::lock_guard<std::mutex> guard(lock_);
  // Taken under the same lock as the event list, so it orders the two lists: a frame with 3 here
  // came after events_[2] and before events_[3].
  info.eventsBefore = events_.size();
  frames_.push_back(info);
  lastWidth_ = width;
  lastHeight_ = height;
  if (pixels != nullptr)
    lastPixels_.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  else
    lastPixels_.clear();
  changed_.notify_all();
}

void Probe::OnTextEvent(const char* text) {
  Event event;
  event.text = text;
  event.name = event.String("event");
  std::lock_guard<std::mutex> guard(lock_);
  events_.push_back(event);
  changed_.notify_all();
}

void Probe::OnStatus(int32_t code) {
  std::lock_guard<std::mutex> guard(lock_);
  statuses_.push_back(code);
  changed_.notify_all();
}

void Probe::Release() {
  std::lock_guard<std::mutex> guard(lock_);
  released_ = true;
  changed_.notify_all();
}

std::vector<Event> Probe::Events() {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<Event> Probe::EventsNamed(const std::string& name) {
  std::vector<Event> out;
  // Events() locks and copies, so this method must not hold lock_ itself: the mutex is not
  // recursive.
  for (const Event& e : Events())
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::int32_t> Probe::Statuses() {
  std::lock_guard<std::mutex> guard(lock_);
  return statuses_;
}

std::vector<FrameInfo> Probe::Frames() {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_;
}

std::size_t Probe::FrameCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_.size();
}

std::vector<unsigned char> Probe::LastPixels(std::int32_t& width, std::int32_t& height) {
  std::lock_guard<std::mutex> guard(lock_);
  width = lastWidth_;
  height = lastHeight_;
  return lastPixels_;
}

bool Probe::WaitUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate runs with lock_ held, so it reads the members directly; calling a getter from it
  // would deadlock. It is tested before the first sleep, so a condition already met returns at
  // once.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

bool Probe::WaitEvent(const std::string& name, std::size_t count, std::uint32_t timeoutMs) {
  return WaitUntil([&] {
    std::size_t seen = 0;
    // Counts from the start of the recording, so a test waiting for one more event must add those
    // already seen.
    for (const Event& e : events_) seen += e.name == name ? 1 : 0;
    return seen >= count;
  }, timeoutMs);
}

bool Probe::WaitStatus(std::uint32_t timeoutMs) {
  return WaitUntil([&] { return !statuses_.empty(); }, timeoutMs);
}

bool Probe::WaitFrames(std::size_t count, std::uint32_t timeoutMs) {
  return WaitUntil([&] { return frames_.size() >= count; }, timeoutMs);
}

bool Probe::WaitFrame(const std::function<bool(const FrameInfo&)>& match, std::uint32_t timeoutMs) {
  // Kept across wake-ups, so match sees each frame at most once. It runs under the lock and must
  // not call back into the probe.
  std::size_t checked = 0;
  return WaitUntil([&] {
    for (; checked < frames_.size(); ++checked)
      if (match(frames_[checked])) return true;
    return false;
  }, timeoutMs);
}

bool Probe::WaitRelease(std::uint32_t timeoutMs) {
  return WaitUntil([&] { return released_; }, timeoutMs);
}

Host::Host() : probe(new Probe) {
  // The library and the player executables share the build's bin directory.
  if (harness::Factory create = harness::LoadFactory("../../bin")) player = create(probe);
  EXPECT_NE(player, nullptr);
}

bool Host::Release(std::uint32_t timeoutMs) {
  if (player == nullptr) return false;
  // A host stops its session before it lets go: the library ends a session
  // only when its player process has gone.
  if (!released_) {
    player->Stop();
    player->Release();
  }
  // Set even when the wait times out, so a later call, such as the destructor's, waits again
  // without touching the released player.
  released_ = true;
  return probe->WaitRelease(timeoutMs);
}

Host::~Host() {
  if (player == nullptr) {
    delete probe;
    return;
  }
  if (!Release(20000)) {
    ADD_FAILURE() << "the callback was not released";
    return;  // leak the probe: the library may still call it
  }
  delete probe;
}

bool HaveFfmpegBuild() { return platform::kPathSeparator == u'/'; }

}  // namespace probe
