// What the player's sound sends to SDL's disk audio driver, read back and
// measured: the samples of the driver's file, their level and frequency,
// and, for lip sync, when each sample reached the driver against when each
// frame reached the host. No test framework, so that the benchmark uses it
// too. The platform part (the environment, the watch on the driver's file)
// is in SoundToolsLinux.cpp and SoundToolsWin32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// Sets (or, for nullptr, removes) a variable of this process's environment,
// which the player processes started afterwards inherit.
void SetEnvironment(const char* name, const char* value);

// Records when a file grows: every growth, with the time
// (platform::MonotonicUs, the clock of the frames' arrival) and the size
// after it. Linux: inotify, stamped as each write event is read. Windows:
// the size polled about every millisecond (Wine's change notifications come
// through its server, later than a poll sees the size). The file is created
// (empty) if it does not exist; a writer that truncates it keeps the watch.
class FileGrowth {
 public:
  struct Impl;
  explicit FileGrowth(const std::string& path);
  ~FileGrowth();
  FileGrowth(const FileGrowth&) = delete;
  FileGrowth& operator=(const FileGrowth&) = delete;
  bool Watching() const;
  // Stops watching and returns what it saw.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Stop();

 private:
  std::unique_ptr<Impl> impl_;
};

// When the sample at `frame` reached the driver: the moment of the write
// that added it plus its place in that write. The driver writes
// `writeBytes` at a time; on Linux through a stdio stream of 4 KiB blocks,
// so a write shows in the file as the next one's block boundary passes
// (with writes of at least 8 KiB, write k has shown once the file holds
// more than half of it); on Windows each write goes to the file whole.
// -1 when the log does not reach it.
double ReachedUs(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& growth, const Pcm& pcm,
                 std::size_t writeBytes, std::size_t frame);

// The lip-sync measure: a clip with a white flash frame and a short beep at
// the same instant each second, played by the library that `create` makes,
// with the disk driver writing into `dir`; `loops`: the loop count it
// starts with.
struct LipSync {
  std::vector<double> offsetsMs;  // per flash: its beep's time minus its arrival; > 0: sound late
  std::string error;              // why there are no figures
};
// A number of the "sound" member of an "opened" event, 0 when absent.
int SoundMember(const std::string& opened, const char* name);

using Factory = VESTRAL_ZQ::OstraZQPlayer* (*)(OstraZQPlayerCallback*);
bool MakeLipSyncClip(const std::string& path, double seconds);
LipSync MeasureLipSync(Factory create, const std::string& clip, const std::string& dir, int loops = 0);

}  // namespace sound
