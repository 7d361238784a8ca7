/*
 * Analyses 16-bit sound that SDL's disk driver wrote to a file, and measures from it how far sound
 * and picture are apart. For the measurement, a callback host notes when each frame arrives and
 * how green its centre is, while a log of the file's growth tells when each part of the sound was
 * written. Beep onsets found in the samples are turned into times through that log and paired with
 * the flashes. The driver variables and the file watch must be in place before the player is
 * created.
 */
#include "SoundTools.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "MediaRecipes.h"
#include "MediaTools.h"
#include "platform/Thread.h"

namespace sound {

namespace {

// Marks a variable that was absent, so that SetVariable can tell it from one set to an empty
// string.
constexpr char kUnset[] = "\1";

void SetVariable(const char* name, const std::string& value) {
  SetEnvironment(name, value == kUnset ? nullptr : value.c_str());
}

}  // namespace

AudioDriverScope::AudioDriverScope(const std::string& driver, const std::string& file) {
  for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"}) {
    const char* old = std::getenv(name);
    // Copied at once, since a later change to the environment may invalidate the pointer from
    // getenv.
    saved_.emplace_back(name, old != nullptr ? old : kUnset);
  }
  SetVariable("SDL_AUDIODRIVER", driver);
  SetVariable("SDL_DISKAUDIOFILE", file.empty() ? kUnset : file);
}

AudioDriverScope::~AudioDriverScope() {
  for (const auto& variable : saved_) SetVariable(variable.first.c_str(), variable.second);
}

Pcm ReadPcm(const std::string& path, int rate, int channels) {
  Pcm pcm;
  pcm.rate = rate;
  pcm.channels = channels;
  const std::string bytes = media::ReadFile(path);
  const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
  // Must come before the division below, where zero channels would divide by zero.
  if (channels <= 0) return pcm;
  // Whole frames only: 10 bytes of stereo make 10 / 4 = 2 frames, so 4 samples, and the last 2
  // bytes are dropped.
  pcm.samples.resize(bytes.size() / frameBytes * channels);
  std::copy_n(bytes.data(), pcm.samples.size() * 2, reinterpret_cast<char*>(pcm.samples.data()));
  return pcm;
}

double Rms(const Pcm& pcm, std::size_t from, std::size_t count) {
  const std::size_t end = std::min(pcm.Frames(), from + count);
  // A range that is empty or starts past the end counts as silence.
  if (end <= from) return 0.0;
  double sum = 0.0;
  for (std::size_t f = from; f < end; ++f) sum += static_cast<double>(pcm.At(f)) * pcm.At(f);
  return std::sqrt(sum / static_cast<double>(end - from));
}

double FrequencyHz(const Pcm& pcm, std::size_t from, std::size_t count) {
  const std::size_t end = std::min(pcm.Frames(), from + count);
  // Upward zero crossings, interpolated between samples, first to last.
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t f = from + 1; f < end; ++f) {
    const double a = pcm.At(f - 1), b = pcm.At(f);
    if (a < 0 && b >= 0) {
      // With a = -100 and b = 300 the crossing lies a quarter of the way from f - 1 to f. The
      // divisor is positive, as a is below zero and b is not.
      const double at = static_cast<double>(f - 1) + (-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // N crossings enclose N - 1 periods: 11 crossings over 480 frames at 48000 Hz give 10 * 48000 /
  // 480 = 1000 Hz.
  return (crossings - 1) * pcm.rate / (last - first);
}

std::vector<std::pair<std::size_t, std::size_t>> SoundRuns(const Pcm& pcm, int threshold, std::size_t gapFrames) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t f = 0; f < pcm.Frames(); ++f) {
    if (std::abs(static_cast<int>(pcm.At(f))) <= threshold) continue;
    // A run ends one past its last loud frame, so this difference is the number of quiet frames
    // between. With a gap of 3, loud frames 5, 6, 9 and 20 give the runs (5, 10) and (20, 21).
    if (!runs.empty() && f - runs.back().second <= gapFrames)
      runs.back().second = f + 1;
    else
      runs.emplace_back(f, f + 1);
  }
  return runs;
}

double ReachedUs(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& growth, const Pcm& pcm,
                 std::size_t writeBytes, std::size_t frame) {
  const std::size_t frameBytes = static_cast<std::size_t>(pcm.channels) * 2;
  const std::size_t byte = frame * frameBytes;
  const std::size_t write = byte / writeBytes;
  const std::uint64_t shown = write * writeBytes + writeBytes / 2;
  for (const auto& entry : growth)
    if (entry.second > shown)
      return static_cast<double>(entry.first) +
             static_cast<double>((byte - write * writeBytes) / frameBytes) * 1e6 / pcm.rate;
  return -1.0;
}

namespace {

// Records when frames and events reach the host. Callbacks run on the
// library's worker thread; the rest reads under the lock.
class FlashHost final : public OstraZQPlayerCallback {
 public:
  void OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) override {
    // Read before locking, so that waiting for the lock does not shift the arrival time.
    const std::uint64_t now = platform::MonotonicUs();
    int green = 0;
    if (pixels != nullptr && width > 0 && height > 0)
      green = pixels[(static_cast<std::size_t>(height / 2) * width + width / 2) * 4 + 1];
    std::lock_guard<std::mutex> guard(lock);
    frames.emplace_back(now, green);
  }
  void OnTextEvent(const char* text) override {
    std::lock_guard<std::mutex> guard(lock);
    if (opened.empty() && std::string(text).find("\"opened\"") != std::string::npos) opened = text;
  }
  void OnStatus(int32_t) override {
    std::lock_guard<std::mutex> guard(lock);
    status = true;
    changed.notify_all();
  }
  void Release() override {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    // Notified under the lock: MeasureLipSync deletes the host once it sees the flag, and the
    // condition variable with it.
    changed.notify_all();
  }
  bool Wait(bool FlashHost::*flag, std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return this->*flag; });
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<std::uint64_t, int>> frames;  // arrival, centre green
  std::string opened;
  bool status = false;
  bool released = false;
};

std::string Quote(const std::string& text) {
  cJSON* string = cJSON_CreateString(text.c_str());
  char* printed = cJSON_PrintUnformatted(string);
  std::string quoted = printed != nullptr ? printed : "\"\"";
  cJSON_free(printed);
  cJSON_Delete(string);
  return quoted;
}

}  // namespace

// Gives 0 for unreadable JSON or a missing member, which MeasureLipSync then rejects as no sound
// or too small a buffer.
int SoundMember(const std::string& opened, const char* name) {
  cJSON* document = cJSON_Parse(opened.c_str());
  const cJSON* sound = cJSON_GetObjectItemCaseSensitive(document, "sound");
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(sound, name);
  const int value = cJSON_IsNumber(item) ? item->valueint : 0;
  cJSON_Delete(document);
  return value;
}

bool MakeLipSyncClip(const std::string& path, double seconds) {
  return media::Run(media::kFfmpeg, media::Quiet() + " " + media::LipSyncClipArguments(path, seconds), 120000) == 0;
}

LipSync MeasureLipSync(Factory create, const std::string& clip, const std::string& dir, int loops) {
  LipSync result;
  const std::string file = dir + "/lipsync.raw";
  AudioDriverScope driver("disk", file);
  FileGrowth growth(file);
  if (!growth.Watching()) {
    result.error = "cannot watch " + file;
    return result;
  }
  auto* host = new FlashHost;
  VESTRAL_ZQ::OstraZQPlayer* player = create(host);
  if (player == nullptr) {
    delete host;
    result.error = "no player";
    return result;
  }
  if (loops != 0) player->SendCommand("SetInitStatus", ("{\"loopCount\":" + std::to_string(loops) + "}").c_str());
  player->PlayFile(1, ("{\"path\":" + Quote(clip) + "}").c_str());
  const bool ended = host->Wait(&FlashHost::status, 30000 + 10000u * static_cast<std::uint32_t>(loops));
  player->Stop();
  player->Release();
  if (!host->Wait(&FlashHost::released, 20000)) {
    result.error = "the callback was not released";
    return result;  // the host is leaked: the library may still call it
  }
  // The callback has been released, so the host's fields can be read without its lock from here
  // on.
  const auto log = growth.Stop();
  const std::string opened = host->opened;
  const auto frames = host->frames;
  delete host;
  // Checked only now, so that a clip that timed out still has its player stopped and its host
  // freed.
  if (!ended) {
    result.error = "the clip did not end";
    return result;
  }
  const int rate = SoundMember(opened, "outputRate");
  const int channels = SoundMember(opened, "outputChannels");
  // Bytes in one driver write: 2048 stereo frames make 8192, just enough for the check below,
  // while 1024 make 4096 and are refused.
  const auto writeBytes = static_cast<std::size_t>(SoundMember(opened, "bufferFrames")) * channels * 2;
  if (rate <= 0 || channels <= 0) {
    result.error = "no sound played: " + opened;
    return result;
  }
  if (writeBytes < 8192) {
    result.error = "the driver's writes are under 8 KiB: the file would show them late";
    return result;
  }
  const Pcm pcm = ReadPcm(file, rate, channels);
  // Beep onsets: sound after at least 0.5 s of silence.
  std::vector<double> beeps;
  for (const auto& run : SoundRuns(pcm, 4000, static_cast<std::size_t>(rate / 2))) {
    const double at = ReachedUs(log, pcm, writeBytes, run.first);
    if (at >= 0) beeps.push_back(at);
  }
  std::vector<double> flashes;
  // A flash is a jump from below 100 to above 200 between neighbouring frames, so a bright first
  // frame does not count.
  for (std::size_t i = 1; i < frames.size(); ++i)
    if (frames[i].second > 200 && frames[i - 1].second < 100) flashes.push_back(static_cast<double>(frames[i].first));
  // Each flash takes its nearest beep, and the sign is kept: a flash at 2.00 s with a beep at 1.96
  // s gives -40 ms, sound first. Pairs half a second or more apart are dropped, which also covers
  // having no beeps. Both times must come from the same clock.
  for (double flash : flashes) {
    double best = 1e12;
    for (double beep : beeps)
      if (std::abs(beep - flash) < std::abs(best)) best = beep - flash;
    if (std::abs(best) < 500000) result.offsetsMs.push_back(best / 1000.0);
  }
  if (result.offsetsMs.empty())
    result.error = std::to_string(flashes.size()) + " flashes and " + std::to_string(beeps.size()) +
                   " beeps, none paired";
  return result;
}

}  // namespace sound
