// The player object behind the public interface: every operation builds one
// task on the caller's thread and queues it; the worker thread does the rest.
// Its sessions see it only as their SessionOwner: the interface's Release
// is also the one through which a session gives its reference back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "player/OstraZQPlayer.h"
#include "session/FramePool.h"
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

  // The extension's calls (player/Export.cpp). Both look the pointer up
  // among the live players of this library copy first.
  // Worker thread, inside OnVideoFrame only.
  static bool FrameInfoOf(VESTRAL_ZQ::OstraZQPlayer* player, OstraZQFrameInfo* info);
  // Any thread; never waits for the worker or a player process.
  static bool StateOf(VESTRAL_ZQ::OstraZQPlayer* player, OstraZQPlayerState* state);

 private:
  // Worker thread only: a session being constructed.
  void AddRef() override { ++refCount; }
  // Endpoint thread of the session.
  void SessionConnected(std::int32_t sessionId) override;
  // Worker thread.
  void PublishSession(std::int32_t sessionId, std::int32_t sessionState);
  void PublishFrame(const FrameBuffer& buffer, std::uint64_t dropped);
  // Under the live list's lock: the player behind `player`, or null when
  // it is none of this library copy's.
  static OstraZQPlayerImpl* FindLiveLocked(VESTRAL_ZQ::OstraZQPlayer* player);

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

  // The live players of this library copy, linked through these; guarded by
  // the list's lock (OstraZQPlayerImpl.cpp).
  OstraZQPlayerImpl* livePrevious = nullptr;
  OstraZQPlayerImpl* liveNext = nullptr;

  // What StateOf reads. Each is an atomic of its own, published by the
  // worker before the callback it describes; the session word also by an
  // endpoint thread when its player process connects.
  std::atomic<std::uint64_t> sessionWord{0};  // session id << 32 | OSTRAZQ_SESSION_*
  std::atomic<std::int32_t> lastStatus{OSTRAZQ_STATUS_NONE};
  std::atomic<std::int64_t> lastSequence{-1};
  std::atomic<std::int64_t> lastPresentationUs{OSTRAZQ_TIME_NONE};
  std::atomic<std::uint32_t> lastSeekSerial{0};
  std::atomic<std::uint64_t> lastFrameSize{0};  // width << 32 | height
  std::atomic<std::uint64_t> framesDelivered{0};
  std::atomic<std::uint64_t> framesDropped{0};
  std::atomic<std::uint64_t> workerThreadId{0};  // set as the worker starts

  // Worker thread only: the frame inside OnVideoFrame, null outside it.
  const FrameBuffer* delivering = nullptr;
  std::int32_t deliveringSessionId = 0;
  std::uint64_t deliveringDropped = 0;
};
