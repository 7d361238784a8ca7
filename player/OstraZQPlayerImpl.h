// The player object behind the public interface: every operation builds one
// task on the caller's thread and queues it; the worker thread does the rest.
// Its sessions see it only as their SessionOwner: the interface's Release
// is also the one through which a session gives its reference back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "player/OstraZQPlayer.h"
#include "session/PlayerTask.h"
#include "session/SessionOwner.h"

class OstraZQPlayerIPC;

extern const char16_t kVideoPlayerExecutable[];   // "ZQVideoPlayer.exe"
extern const char16_t kPlayerAppExecutable[];     // "OstraZQPlayerApp.exe"

class OstraZQPlayerImpl : public VESTRAL_ZQ::OstraZQPlayer, private SessionOwner {
 public:
  explicit OstraZQPlayerImpl(OstraZQPlayerCallback* callback);
  virtual ~OstraZQPlayerImpl();
  OstraZQPlayerImpl(const OstraZQPlayerImpl&) = delete;
  OstraZQPlayerImpl& operator=(const OstraZQPlayerImpl&) = delete;

  // Starts the worker thread, which from then on owns the player and
  // destroys it when the last reference is gone. False if no thread could be
  // started; the caller then still owns the player.
  bool StartWorker();

  void PlayFile(int32_t file, const char* info) override;
  void PlayVideoUrl(const char* videoUrl) override;
  void PlayStream(const char* playUrl, const char* src, const char* wze, const char* uid,
                  const char* sid, const char* vbrName, const char* statLogExtraInfo,
                  const char* platform, int32_t clientType) override;
  void Stop() override;
  void Release() override;
  void SendCommand(const char* name, const char* payload) override;
  void SetVolume(float volume) override;
  void Seek(float position) override;
  void Pause() override;
  void Resume() override;
  void SetVbr(const char* vbr) override;
  void Refresh() override;
  void SetLoopCount(int32_t loopCount) override;

  // Any thread. Ownership of the task passes to the queue; wakes the worker.
  void PostTask(std::unique_ptr<PlayerTask> task) override;
  // Any thread (a session's endpoint, after it pushed a frame ready): wakes
  // the worker to offer it.
  void FrameReady() override;

  std::int32_t InstanceId() const { return instanceId; }

 private:
  // Worker thread only: a session being constructed.
  void AddRef() override { ++refCount; }

  static void WorkerThreadProc(void* player);
  void RunWorker();
  void PostOpen(std::string document, const char16_t* executable);

  // Session control, worker thread only.
  bool DeliverFrame();  // true when a frame went to the host
  // Every task type but TaskRelease, which RunWorker counts itself.
  void HandleTaskOtherThanRelease(PlayerTask& task);
  void OpenSession(PlayerTask& task);
  void StopCurrentSession();

  std::int32_t refCount = 1;  // worker thread only (sessions are constructed and destroyed there)
  std::int32_t instanceId;
  OstraZQPlayerCallback* callback;
  std::mutex lock;  // guards tasks and frameReady
  std::condition_variable wake;  // PostTask and FrameReady notify it
  std::deque<std::unique_ptr<PlayerTask>> tasks;
  bool frameReady = false;

  OstraZQPlayerIPC* currentSession = nullptr;
  std::int32_t currentSessionId = 0;
  std::string initStatus = "{}";
};
