#include "session/OstraZQPlayerIPC.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "ipc/IPCParam.h"
#include "ipc/PipeChannel.h"
#include "platform/ModulePath.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "util/Base64.h"
#include "util/Strings.h"

namespace {

constexpr std::uint32_t kMapLockMs = 1000;
constexpr std::uint32_t kUnmapLockMs = 200;
constexpr std::uint32_t kFrameLockMs = 10;

std::int32_t ReadInt32(const unsigned char* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

OstraZQPlayerIPC::OstraZQPlayerIPC(const char16_t* ipcName, SessionOwner* player,
                                   const char* videoInfo, const char* initStatus,
                                   const char16_t* exeName, std::int32_t sessionId)
    : IPCService(ipcName),
      sessionId(sessionId),
      player(player),
      ipcName(ipcName != nullptr ? ipcName : u""),
      exeName(exeName != nullptr ? exeName : u""),
      videoInfo(videoInfo != nullptr ? videoInfo : ""),
      initStatus(initStatus != nullptr ? initStatus : ""),
      framePool(std::make_unique<FramePool>()) {
  if (player != nullptr) player->AddRef();
}

OstraZQPlayerIPC::~OstraZQPlayerIPC() {
  frameSignals.Stop();
  ReleaseFrameBlock();
  framePool.reset();
  {
    // No player process outlives its session by more than the grace: one
    // that was stopped has had it since the stop (its give-up time), any
    // other gets it now.
    std::lock_guard<std::mutex> guard(processLock);
    processHandle.EndAfter(MsBeforeGiveUp(kStopGraceMs));  // and reaps the child on POSIX
  }
  if (player != nullptr) player->Release();
}

void OstraZQPlayerIPC::Stopping() { GiveUpAt(platform::MonotonicMs() + kStopGraceMs); }

void OstraZQPlayerIPC::EventTaken(std::size_t textBytes) {
  queuedBytes.fetch_sub(textBytes);
  queuedEvents.fetch_sub(1);
  // Under the lock, so that a reader between its check and its wait does
  // not miss the change.
  std::lock_guard<std::mutex> guard(budgetLock);
  budgetFreed.notify_all();
}

bool OstraZQPlayerIPC::HoldBackReading(std::uint32_t waitMs) {
  const auto over = [this] {
    return queuedEvents.load() >= kEventBudget || queuedBytes.load() >= kEventByteBudget;
  };
  std::unique_lock<std::mutex> lock(budgetLock);
  return !budgetFreed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !over(); });
}

void OstraZQPlayerIPC::PostEvent(std::unique_ptr<PlayerTask> task) {
  queuedEvents.fetch_add(1);
  queuedBytes.fetch_add(task->text.size());
  player->PostTask(std::move(task));
}

std::u16string OstraZQPlayerIPC::CommandLine() const {
  std::u16string video, status;
  util::EncodeBase64Argument(videoInfo.data(), static_cast<std::int32_t>(videoInfo.size()), video);
  util::EncodeBase64Argument(initStatus.data(), static_cast<std::int32_t>(initStatus.size()), status);
  std::u16string line = u"/ipc ";
  line += ipcName;
  line += u" /pid ";
  line += Widen(std::to_string(platform::CurrentProcessId()));
  line += u" /videoinfo ";
  line += video;
  line += u" /initstatus ";
  line += status;
  return line;
}

void OstraZQPlayerIPC::Launch() {
  // What killed hosts and players of this user left behind goes before each
  // session: their IPC names begin with the host's pid. (A host may live
  // on long after another one was killed, so not only before the first.)
  platform::RemoveObjectsOfEndedProcesses(kIpcNamePrefix);
  if (Start() != 0) {
    // No endpoint thread will ever report this session closed; do it here so
    // the worker deletes it and gives its reference back.
    {
      std::lock_guard<std::mutex> guard(processLock);
      launchState = LaunchState::Failed;
    }
    if (player != nullptr) {
      auto task = std::make_unique<PlayerTask>();
      task->type = TaskSessionClosed;
      task->session = this;
      player->PostTask(std::move(task));
    }
    return;
  }
  const std::u16string path = util::JoinPath(platform::ModuleDirectory(), exeName);
  std::uint32_t error = 0;
  platform::Process process = platform::Process::Start(path, CommandLine(), &error);
  std::lock_guard<std::mutex> guard(processLock);
  launchState = process ? LaunchState::Started : LaunchState::Failed;
  processHandle = std::move(process);
}

bool OstraZQPlayerIPC::PeerCanStillConnect() {
  std::lock_guard<std::mutex> guard(processLock);
  switch (launchState) {
    case LaunchState::Pending:
      return true;
    case LaunchState::Failed:
      return false;
    case LaunchState::Started:
      break;
  }
  int exitCode = 0;
  return !processHandle.Wait(0, &exitCode);
}

void OstraZQPlayerIPC::SendCommandLocked(const std::string& name, const std::string& payload) {
  IPCParam params[3];
  params[0] = IPCParam(static_cast<std::int32_t>(MsgCommand));
  params[1].SetString(name.c_str());
  params[2].SetString(payload.c_str());
  std::lock_guard<std::recursive_mutex> channel(sendChannel->Lock);
  sendChannel->Send(params);
}

void OstraZQPlayerIPC::DeliverCommand(const char* name, const char* payload) {
  std::lock_guard<std::mutex> guard(sessionLock);
  if (connected) {
    if (sendChannel) SendCommandLocked(name != nullptr ? name : "", payload != nullptr ? payload : "");
  } else {
    pendingCommands.push_back({name != nullptr ? name : "", payload != nullptr ? payload : ""});
  }
}

void OstraZQPlayerIPC::OnConnected() {
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    connected = true;
    for (const PendingCommand& command : pendingCommands) SendCommandLocked(command.name, command.payload);
    pendingCommands.clear();
  }
  if (player != nullptr) player->SessionConnected(sessionId);
}

void OstraZQPlayerIPC::OnDisconnected() {
  // No frame arrives after the session's end.
  frameSignals.Stop();
  if (player == nullptr) return;
  auto task = std::make_unique<PlayerTask>();
  task->type = TaskSessionClosed;
  task->session = this;
  player->PostTask(std::move(task));  // the last touch of this session on this thread
}

std::int32_t OstraZQPlayerIPC::OnMessage(std::int32_t, const std::vector<IPCParam>& params, IPCParam*) {
  if (params.empty() || params[0].Type() != IPCParamType::Int) return 0;
  switch (params[0].AsInt()) {
    case MsgFrameEvent:
      if (params.size() >= 2) OpenFrameEvent(params[1].AsWString());
      break;
    case MsgFrameMap:
      if (params.size() >= 4) MapFrames(params[1].AsWString());
      break;
    case MsgFrameUnmap:
      UnmapFrames();
      break;
    case MsgFrameReady:
      OnFrameReady();
      break;
    case MsgStatus:
      if (params.size() >= 2 && player != nullptr) {
        auto task = std::make_unique<PlayerTask>();
        task->type = TaskSessionStatus;
        task->value = params[1].AsInt();
        task->session = this;
        PostEvent(std::move(task));
      }
      break;
    case MsgText:
      if (params.size() >= 2 && player != nullptr) {
        auto task = std::make_unique<PlayerTask>();
        task->type = TaskSessionText;
        task->text = params[1].AsString();
        task->session = this;
        PostEvent(std::move(task));
      }
      break;
    default:
      break;
  }
  return 0;
}

void OstraZQPlayerIPC::OpenFrameEvent(const std::u16string& name) {
  std::uint32_t error = 0;
  // Nothing may wait on the handle that a second announcement replaces.
  frameSignals.Stop();
  // A second announcement replaces the first; the replaced handle is closed.
  frameEvent = platform::NamedEvent::CreateOrOpen(name.c_str(), false, true, &error);
  frameEventName = name;
  // On the events the player keeps out of the block from "written" to
  // "copied", so the frame lock is not taken.
  if (frameEvent && frameSignals.Start(ipcName, [this] {
        std::lock_guard<std::mutex> guard(viewLock);
        CopyFrameLocked();
      }))
    offeredSignals = true;
}

void OstraZQPlayerIPC::MapFrames(const std::u16string& name) {
  if (!frameEvent) return;
  // Recorded before the lock: a player that holds it (or is killed holding
  // it) has still made the object, which must go with the session.
  if (!mappingHandle) mappingName = name;
  if (!frameEvent.Wait(kMapLockMs)) return;
  std::uint32_t error = 0;
  {
    std::lock_guard<std::mutex> guard(viewLock);
    if (!mappingHandle) mappingHandle = platform::FileMapping::Open(name.c_str(), &error);
    if (mappingHandle) {
      // A second 1001 unmaps the view it replaces.
      frameView = mappingHandle.Map(FrameBlockSize, &error);
      if (!frameView) mappingHandle.Close();
    }
  }
  frameEvent.Set();
}

void OstraZQPlayerIPC::UnmapFrames() {
  if (!frameEvent || !frameEvent.Wait(kUnmapLockMs)) return;
  {
    std::lock_guard<std::mutex> guard(viewLock);
    frameView.Unmap();
    mappingHandle.Close();
  }
  frameEvent.Set();
}

void OstraZQPlayerIPC::OnFrameReady() {
  if (!frameEvent) return;
  if (!frameEvent.Wait(kFrameLockMs)) {
    std::lock_guard<std::mutex> guard(viewLock);
    if (frameView) framesDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(viewLock);
    CopyFrameLocked();
  }
  frameEvent.Set();
}

void OstraZQPlayerIPC::CopyFrameLocked() {
  // Read the header once, record and all: the peer could change it while we
  // copy. Every read goes through CopyOut, since the peer may also shrink
  // the object.
  unsigned char header[FrameHeaderBytes];
  if (!frameView || !frameView.CopyOut(0, header, sizeof header)) return;
  const std::int32_t width = ReadInt32(header + FrameWidthOffset);
  const std::int32_t height = ReadInt32(header + FrameHeightOffset);
  FrameRecord record;
  const bool hasRecord = TakeFrameRecord(header, &record);
  std::size_t offset = 0;
  if (!FramePixelPlace(hasRecord ? record.pixelOffset : 0, width, height, &offset)) {
    // A frame placed outside the block is lost; one that does not fit never was.
    if (FrameFits(width, height)) framesDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  bool dropped = false;
  FrameBuffer* buffer = framePool->AcquireForWrite(&dropped);
  if (dropped || buffer == nullptr) framesDropped.fetch_add(1, std::memory_order_relaxed);
  if (buffer == nullptr) return;
  const bool whole = buffer->Store(width, height, [this, offset](unsigned char* to, std::size_t bytes) {
    return frameView.CopyOut(offset, to, bytes);
  });
  // A frame the peer cut short is not delivered.
  if (!whole) {
    framesDropped.fetch_add(1, std::memory_order_relaxed);
    framePool->GiveBack(buffer);
    return;
  }
  buffer->SetRecord(hasRecord ? &record : nullptr, static_cast<std::int64_t>(platform::MonotonicUs()));
  framePool->PushReady(buffer);
  if (player != nullptr) player->FrameReady();
}

void OstraZQPlayerIPC::ReleaseFrameBlock() {
  // Once the endpoint thread has ended nothing of ours reads the block, so
  // the view and the mapping go whether or not the lock comes in time; the
  // wait only spares a player that is still writing.
  const bool locked = frameEvent && frameEvent.Wait(kUnmapLockMs);
  {
    std::lock_guard<std::mutex> guard(viewLock);
    frameView.Unmap();
    mappingHandle.Close();
  }
  if (locked) frameEvent.Set();
  frameEvent.Close();
  // Names the peer made for this session go with it, so a player process
  // that was killed leaves nothing behind. Names of any other session stay.
  if (IsOwnName(frameEventName)) platform::NamedEvent::RemoveName(frameEventName.c_str());
  if (IsOwnName(mappingName)) platform::FileMapping::RemoveName(mappingName.c_str());
  if (offeredSignals) {
    platform::NamedEvent::RemoveName(FrameWrittenEventName(ipcName).c_str());
    platform::NamedEvent::RemoveName(FrameCopiedEventName(ipcName).c_str());
  }
}

bool OstraZQPlayerIPC::IsOwnName(const std::u16string& name) const {
  // "_" cannot follow the hexadecimal id of another session's longer name.
  return !ipcName.empty() && name.size() > ipcName.size() + 1 &&
         name.compare(0, ipcName.size(), ipcName) == 0 && name[ipcName.size()] == u'_';
}
