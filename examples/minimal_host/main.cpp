// Plays a second of the player's test pattern, counts the frames and exits
// 0 if any came.
#include <OstraZQPlayer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Called on the library's worker thread: keep it short, copy what you need.
class Counter : public OstraZQPlayerCallback {
 public:
  void OnVideoFrame(int32_t width, int32_t height, const unsigned char*) override {
    frames++;
    lastWidth = width;
    lastHeight = height;
  }
  void OnTextEvent(const char* text) override { std::printf("event: %s\n", text); }
  void OnStatus(int32_t code) override { std::printf("status: %d\n", code); }
  void Release() override { released = true; }  // the library's last call

  std::atomic<int> frames{0};
  std::atomic<int> lastWidth{0}, lastHeight{0};
  std::atomic<bool> released{false};
};

}  // namespace

int main() {
  static Counter counter;  // must outlive the player: the library calls it until Release
  VESTRAL_ZQ::OstraZQPlayer* player = CreateOstraZQPlayer(&counter);
  player->PlayVideoUrl("pattern:320x240@30,d=3");

  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  player->Stop();
  player->Release();  // once, and no call on the player after it

  for (int i = 0; i < 500 && !counter.released; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::printf("%d frames of %dx%d, %s\n", counter.frames.load(), counter.lastWidth.load(),
              counter.lastHeight.load(), counter.released ? "released" : "not released");
  return counter.frames > 0 && counter.released ? 0 : 1;
}
