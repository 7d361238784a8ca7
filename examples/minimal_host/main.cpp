// A minimal host: plays a source (the player's test pattern when none is
// given), pauses, seeks, resumes, lets it play to its end (at most 30 s),
// stops, and exits 0 if frames came and the player was released.
//   minimal_host [SOURCE]     a file, a URL, or "pattern:WxH@FPS,d=SECONDS"
#include <OstraZQPlayer.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

class Host final : public OstraZQPlayerCallback {
 public:
  // All four run on the library's worker thread, one at a time: copy what
  // you need and return.
  void OnVideoFrame(int32_t width, int32_t height, const unsigned char* pixels) override {
    // pixels: width * height * 4 bytes (BGRA), valid during this call only.
    std::lock_guard<std::mutex> lock(mutex);
    frames++;
    lastWidth = width;
    lastHeight = height;
    (void)pixels;
    changed.notify_all();  // under the lock: see Release
  }
  void OnTextEvent(const char* text) override { std::printf("event: %s\n", text); }
  void OnStatus(int32_t code) override {
    std::printf("status: %d\n", code);  // 1: the end of media; each status ends the session
    std::lock_guard<std::mutex> lock(mutex);
    status = code;
    changed.notify_all();
  }
  // The library's last call. The object may be destroyed as soon as the
  // main thread sees `released`, so nothing of it is touched after the
  // lock is left: notify while holding it.
  void Release() override {
    std::lock_guard<std::mutex> lock(mutex);
#ifdef _WIN32
    // This thread may still be ending inside the library when main returns;
    // keep a handle to wait for it.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &releaseThread,
                    SYNCHRONIZE, FALSE, 0);
#endif
    released = true;
    changed.notify_all();
  }

  // Waits up to `ms` for done(); the callbacks' fields are read under the lock.
  template <typename Done>
  bool WaitFor(int ms, Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), done);
  }

  std::mutex mutex;
  std::condition_variable changed;
  int frames = 0;
  int lastWidth = 0, lastHeight = 0;
  int status = 0;  // none yet
  bool released = false;
#ifdef _WIN32
  HANDLE releaseThread = nullptr;
#endif
};

int main(int argc, char** argv) {
  const char* source = argc > 1 ? argv[1] : "pattern:320x240@30,d=2";
  Host* host = new Host;  // lives until the library has released it
  VESTRAL_ZQ::OstraZQPlayer* player = CreateOstraZQPlayer(host);
  player->PlayVideoUrl(source);
  host->WaitFor(10000, [&] { return host->frames >= 10 || host->status != 0; });

  // Every operation only queues a request; any thread may call it.
  player->Pause();
  player->Seek(1.5f);
  player->Resume();
  // A live stream has no end: stop it after 30 s.
  host->WaitFor(30000, [&] { return host->status != 0; });
  player->Stop();     // ends playback now; Release alone would let the source play to its end
  player->Release();  // once; never touch `player` again

  const bool released = host->WaitFor(10000, [&] { return host->released; });
  int frames = 0;
  {
    std::lock_guard<std::mutex> lock(host->mutex);
    frames = host->frames;
    std::printf("%d frames of %dx%d, %s, %s\n", host->frames, host->lastWidth, host->lastHeight,
                host->status == 1 ? "played to the end" : "stopped",
                released ? "released" : "not released");
  }
  if (!released) return 1;  // the library may still call `host`: leave it alone
#ifdef _WIN32
  // Before returning from main (or unloading the library), wait for the
  // thread that called Release to have left the library.
  if (host->releaseThread != nullptr) {
    WaitForSingleObject(host->releaseThread, 5000);
    CloseHandle(host->releaseThread);
  }
#endif
  delete host;
  return frames > 0 ? 0 : 1;
}
