// One session: the endpoint for one player process, its launch, the commands
// that wait for its connection, and the shared frame block it writes into.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/IPCService.h"
#include "platform/Event.h"
#include "platform/Mapping.h"
#include "platform/Process.h"
#include "session/FramePool.h"
#include "session/FrameSignals.h"
#include "session/PlayerTask.h"
#include "session/SessionOwner.h"
#include "ipc/Wire.h"

struct PendingCommand {
  std::string name;
  std::string payload;
};

class OstraZQPlayerIPC : public IPCService {
 public:
  // Worker thread. Takes one reference on `player` (if set); the destructor
  // gives it back through the player's Release.
  OstraZQPlayerIPC(const char16_t* ipcName, SessionOwner* player, const char* videoInfo,
                   const char* initStatus, const char16_t* exeName, std::int32_t sessionId);
  ~OstraZQPlayerIPC() override;

  // Worker thread, once, right after construction: starts the endpoint
  // thread, then the player process. A session whose endpoint cannot start
  // queues its own TaskSessionClosed.
  void Launch();

  // Worker thread, and the endpoint thread inside OnConnected. Sends at once
  // when connected, else keeps the command for the connection.
  void DeliverCommand(const char* name, const char* payload);

  FramePool& Frames() { return *framePool; }
  // Any thread: frames of this session lost on this side so far (taken
  // over in the pool, lock not obtained in time, cut short by the peer).
  std::uint64_t FramesDropped() const { return framesDropped.load(std::memory_order_relaxed); }

  // Worker thread, when it stops this session, before "Stop" is written: a
  // player process that has not closed its pipes kStopGraceMs from now is
  // given up on and ended.
  void Stopping();

  // Worker thread, once for every TaskSessionText and TaskSessionStatus of
  // this session it has taken, whatever it did with it.
  void EventTaken(std::size_t textBytes);

  // How long a player process may take to leave after "Stop", or to end
  // after its session has ended in any other way.
  static constexpr std::uint32_t kStopGraceMs = 5000;
  // Undelivered events (and their bytes) past which the endpoint stops
  // reading the pipe until the worker has caught up.
  static constexpr int kEventBudget = 32;
  static constexpr std::size_t kEventByteBudget = 8u << 20;

  // The command line handed to the player process (no executable in front).
  std::u16string CommandLine() const;

  const std::int32_t sessionId;

 protected:
  // Endpoint thread.
  std::int32_t OnMessage(std::int32_t messageId, const std::vector<IPCParam>& params,
                         IPCParam* reply) override;
  void OnDisconnected() override;
  void OnConnected() override;
  bool PeerCanStillConnect() override;
  bool HoldBackReading(std::uint32_t waitMs) override;

 private:
  void SendCommandLocked(const std::string& name, const std::string& payload);

  // Frame transport, endpoint thread.
  void OpenFrameEvent(const std::u16string& name);
  void MapFrames(const std::u16string& name);
  void UnmapFrames();
  void OnFrameReady();
  // Copies the frame in the block into the pool; under viewLock. Endpoint
  // or frame-signal thread.
  void CopyFrameLocked();
  void ReleaseFrameBlock();
  // True for a name this session's player made for it: the IPC name, "_"
  // and a suffix. Only such names are removed at the end.
  bool IsOwnName(const std::u16string& name) const;
  void PostEvent(std::unique_ptr<PlayerTask> task);

  SessionOwner* player;
  std::u16string ipcName;
  std::u16string exeName;
  std::string videoInfo;
  std::string initStatus;

  enum class LaunchState { Pending, Started, Failed };
  std::mutex processLock;  // guards processHandle and launchState
  platform::Process processHandle;
  LaunchState launchState = LaunchState::Pending;

  std::mutex sessionLock;  // guards connected and pendingCommands; taken before the channel's Lock
  bool connected = false;
  std::vector<PendingCommand> pendingCommands;

  // Endpoint thread while the session runs, worker thread at destruction.
  platform::FileMapping mappingHandle;
  platform::NamedEvent frameEvent;
  platform::MappedView frameView;
  // Guards frameView and mappingHandle between the endpoint thread and the
  // frame-signal thread: the frame lock cannot, since the peer may set it.
  std::mutex viewLock;
  std::u16string frameEventName;
  std::u16string mappingName;
  std::unique_ptr<FramePool> framePool;
  // Copies frames on the player's event instead of its 1003s, when it
  // offers one; it ends before the frame block goes.
  FrameSignals frameSignals;
  bool offeredSignals = false;  // the player made the events, so their names go with us

  std::atomic<std::uint64_t> framesDropped{0};
  std::atomic<int> queuedEvents{0};
  std::atomic<std::size_t> queuedBytes{0};
  // The held-back endpoint thread waits here for the worker to take events.
  std::mutex budgetLock;
  std::condition_variable budgetFreed;
};
