// Lip sync of the reference player, measured from outside it: a clip with a
// white flash frame and a short beep at the same instant each second, the
// flashes timed as they reach this host, the beeps as SDL's disk audio
// driver writes them (each sample at the moment of the write that added it
// plus its place in that write). Prints each offset (sound after picture:
// positive) and their mean; the goal is within 20 ms either way. Linux only;
// fails only when it cannot measure at all.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "MediaTools.h"
#include "SoundTools.h"
#include "platform/CommandLine.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "util/Strings.h"

namespace {

constexpr double kGoalMs = 20.0;

// The library stays loaded until the process ends: sessions' threads may
// still run in it.
sound::Factory LoadReference() {
  static std::unique_ptr<platform::DynamicLibrary> library;
  const std::u16string path = util::JoinPath(util::DirectoryOfPath(platform::ExecutablePath()),
                                              platform::Utf8ToUtf16(OZQ_LIPSYNC_REFERENCE_LIBRARY));
  std::uint32_t error = 0;
  library = std::make_unique<platform::DynamicLibrary>(platform::DynamicLibrary::Load(path.c_str(), &error));
  if (!*library) return nullptr;
  return reinterpret_cast<sound::Factory>(library->Symbol("CreateOstraZQPlayer"));
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    if (token == "--short") quick = true;
    if (token == "--help" || token == "-h") {
      std::printf("usage: lipsync_bench [--short]\n");
      return 0;
    }
  }
  const sound::Factory create = LoadReference();
  if (create == nullptr) {
    std::printf("cannot load %s\n", OZQ_LIPSYNC_REFERENCE_LIBRARY);
    return 2;
  }
  media::TempDir dir("lipsync-bench");
  const std::string clip = dir.File("lipsync.mp4");
  const double seconds = quick ? 4.0 : 11.0;
  if (!sound::MakeLipSyncClip(clip, seconds)) {
    std::printf("ffmpeg cannot make the clip\n");
    return 2;
  }
  std::vector<double> offsets;
  const int rounds = quick ? 1 : 3;
  for (int round = 1; round <= rounds; ++round) {
    const sound::LipSync sync = sound::MeasureLipSync(create, clip, dir.Path());
    if (!sync.error.empty()) {
      std::printf("round %d: %s\n", round, sync.error.c_str());
      return 2;
    }
    std::string line;
    for (double offset : sync.offsetsMs) {
      char figure[32];
      std::snprintf(figure, sizeof figure, " %+.1f", offset);
      line += figure;
    }
    std::printf("round %d, beep after flash, ms:%s\n", round, line.c_str());
    offsets.insert(offsets.end(), sync.offsetsMs.begin(), sync.offsetsMs.end());
  }
  const double mean = std::accumulate(offsets.begin(), offsets.end(), 0.0) / static_cast<double>(offsets.size());
  const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
  std::printf("| lipsync | %zu flashes, sound after picture | mean %+.1f ms, from %+.1f to %+.1f | goal within "
              "%.0f ms: %s |\n",
              offsets.size(), mean, *low, *high, kGoalMs,
              std::abs(*low) <= kGoalMs && std::abs(*high) <= kGoalMs ? "met" : "missed");
  return 0;
}
