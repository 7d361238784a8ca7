// The frame path end to end, through the real library and the tests'
// scripted fake player: the time from a host's command to the frame it asked
// for arriving in the host's callback.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "OstraZQPlayer.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Text.h"
#include "util/Strings.h"

namespace {

class Counter final : public OstraZQPlayerCallback {
 public:
  // Notified under the lock: once a waiter has seen `released` it may free
  // this object, condition variable included.
  void OnVideoFrame(int32_t, int32_t, const unsigned char*) override {
    std::lock_guard<std::mutex> guard(lock);
    ++frames;
    changed.notify_all();
  }
  void OnTextEvent(const char* text) override {
    if (std::string(text) == "end") Signal(ended);
  }
  void OnStatus(int32_t) override {}
  void Release() override { Signal(released); }

  void Wait(bool& flag) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(30), [&] { return flag; });
    flag = false;
  }

  void WaitFrames(long count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(30), [&] { return frames >= count; });
  }

  long frames = 0;  // under lock
  bool ended = false;
  bool released = false;

 private:
  void Signal(bool& flag) {
    std::lock_guard<std::mutex> guard(lock);
    flag = true;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
};

using Factory = VESTRAL_ZQ::OstraZQPlayer* (*)(OstraZQPlayerCallback*);

Factory LoadFactory() {
  static platform::DynamicLibrary library = [] {
    const std::u16string dir = util::DirectoryOfPath(platform::ExecutablePath());
    const std::u16string path = util::JoinPath(
        dir, platform::Utf8ToUtf16(std::string(OZQ_BENCH_LIBRARY_PATH)));
    std::uint32_t error = 0;
    return platform::DynamicLibrary::Load(path.c_str(), &error);
  }();
  return library ? reinterpret_cast<Factory>(library.Symbol("CreateOstraZQPlayer")) : nullptr;
}

// One session per run; each iteration asks the fake player for one frame
// ("Frame" command) and waits until the host callback has it: the command
// on the pipe, the write into the block, 1003, the copy into the pool and
// the worker's delivery.
void BM_FrameRoundTrip(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Factory create = LoadFactory();
  if (create == nullptr) {
    state.SkipWithError("library not found");
    return;
  }
  auto* counter = new Counter;
  VESTRAL_ZQ::OstraZQPlayer* player = create(counter);
  const std::string script =
      "{\"script\":[{\"op\":\"connect\"},{\"op\":\"announce\"},{\"op\":\"sync\"},"
      "{\"op\":\"text\",\"text\":\"end\"},{\"op\":\"serve\",\"width\":" +
      std::to_string(width) + ",\"height\":" + std::to_string(height) + "}]}";
  player->SendCommand("Play", script.c_str());
  counter->Wait(counter->ended);  // connected and mapped
  for (auto _ : state) {
    const long before = counter->frames;
    player->SendCommand("Frame", "");
    counter->WaitFrames(before + 1);
  }
  player->Stop();
  player->Release();
  counter->Wait(counter->released);
  delete counter;
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(width) * height * 4);
}

BENCHMARK(BM_FrameRoundTrip)->Args({640, 360})->Args({1920, 1080})->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
