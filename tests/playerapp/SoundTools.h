// What the player's sound sends to SDL's disk audio driver, read back and
// measured: the samples of the driver's file, their level and frequency,
// and, for lip sync, when each sample reached the driver against when each
// frame reached the host. Linux only (the driver's file is watched with
// inotify); no test framework, so that the benchmark uses it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OstraZQPlayer.h"

namespace sound {

// Points SDL's audio at `driver` (and, for "disk", its file at `file`) for
// the player processes started while it lives; the old values come back
// with its end.
class AudioDriverScope {
 public:
  AudioDriverScope(const std::string& driver, const std::string& file);
  ~AudioDriverScope();
  AudioDriverScope(const AudioDriverScope&) = delete;
  AudioDriverScope& operator=(const AudioDriverScope&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;  // name, value ("\1" for unset)
};

// Interleaved 16-bit samples as the driver wrote them.
struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
  std::size_t Frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  std::int16_t At(std::size_t frame, int channel = 0) const {
    return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
  }
};
Pcm ReadPcm(const std::string& path, int rate, int channels);
// Over frames [from, from + count) of the first channel.
double Rms(const Pcm& pcm, std::size_t from, std::size_t count);
double FrequencyHz(const Pcm& pcm, std::size_t from, std::size_t count);
// Stretches of sound, [begin, end) in frames: samples above `threshold`,
// with gaps shorter than `gapFrames` bridged.
std::vector<std::pair<std::size_t, std::size_t>> SoundRuns(const Pcm& pcm, int threshold, std::size_t gapFrames);

// Records when a file grows: every write to it, with the time (the
// monotonic clock, µs) and the size after it. The file is created (empty)
// if it does not exist; a writer that truncates it keeps the watch.
class FileGrowth {
 public:
  explicit FileGrowth(const std::string& path);
  ~FileGrowth();
  FileGrowth(const FileGrowth&) = delete;
  FileGrowth& operator=(const FileGrowth&) = delete;
  bool Watching() const { return fd_ >= 0; }
  // Stops watching and returns what it saw.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Stop();

 private:
  void Run();
  std::string path_;
  int fd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> log_;
};

// When the sample at `frame` reached the driver: the moment of the write
// that added it plus its place in that write. The driver writes
// `writeBytes` at a time through a stdio stream of 4 KiB blocks, so a write
// shows in the file as the next one's block boundary passes; with writes of
// at least 8 KiB, write k has shown once the file holds more than half of
// it. -1 when the log does not reach it.
double ReachedUs(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& growth, const Pcm& pcm,
                 std::size_t writeBytes, std::size_t frame);

// The lip-sync measure: a clip with a white flash frame and a short beep at
// the same instant each second, played by the library that `create` makes,
// with the disk driver writing into `dir`.
struct LipSync {
  std::vector<double> offsetsMs;  // per flash: its beep's time minus its arrival; > 0: sound late
  std::string error;              // why there are no figures
};
// A number of the "sound" member of an "opened" event, 0 when absent.
int SoundMember(const std::string& opened, const char* name);

using Factory = VESTRAL_ZQ::OstraZQPlayer* (*)(OstraZQPlayerCallback*);
bool MakeLipSyncClip(const std::string& path, double seconds);
LipSync MeasureLipSync(Factory create, const std::string& clip, const std::string& dir);

}  // namespace sound
