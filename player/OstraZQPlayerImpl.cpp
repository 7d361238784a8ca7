#include "player/OstraZQPlayerImpl.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ipc/Wire.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "player/InstanceCounter.h"
#include "session/FramePool.h"
#include "session/OstraZQPlayerIPC.h"

const char16_t kVideoPlayerExecutable[] = u"ZQVideoPlayer.exe";
const char16_t kPlayerAppExecutable[] = u"OstraZQPlayerApp.exe";

namespace {

// Null text arguments count as "".
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

std::string PrintAndDelete(cJSON* object) {
  std::string text;
  if (char* printed = cJSON_PrintUnformatted(object)) {
    text = printed;
    cJSON_free(printed);
  }
  cJSON_Delete(object);
  return text;
}

void AddString(cJSON* object, const char* name, const char* value) {
  cJSON_AddItemToObject(object, name, cJSON_CreateString(OrEmpty(value)));
}

// The live players of this library copy: a list through the players
// themselves, so that nothing here needs freeing when the library unloads.
// The lock is held only to link, unlink or read one player, never while the
// host or a session is called.
std::mutex liveLock;
OstraZQPlayerImpl* liveFirst = nullptr;

std::uint64_t SessionWord(std::int32_t sessionId, std::int32_t sessionState) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(sessionId)) << 32) |
         static_cast<std::uint32_t>(sessionState);
}

// Fills the smaller of the caller's size and ours, and says which.
template <typename Struct>
bool FillSized(Struct* to, Struct& from) {
  if (to == nullptr || to->size < sizeof(std::uint32_t)) return false;
  const std::uint32_t size = to->size < sizeof(Struct) ? to->size : static_cast<std::uint32_t>(sizeof(Struct));
  from.size = size;
  std::memcpy(to, &from, size);
  return true;
}

}  // namespace

OstraZQPlayerImpl::OstraZQPlayerImpl(OstraZQPlayerCallback* callback)
    : instanceId(NextInstanceId()), callback(callback) {
  std::lock_guard<std::mutex> guard(liveLock);
  liveNext = liveFirst;
  if (liveFirst != nullptr) liveFirst->livePrevious = this;
  liveFirst = this;
}

OstraZQPlayerImpl::~OstraZQPlayerImpl() {
  std::lock_guard<std::mutex> guard(liveLock);
  if (livePrevious != nullptr) livePrevious->liveNext = liveNext;
  if (liveNext != nullptr) liveNext->livePrevious = livePrevious;
  if (liveFirst == this) liveFirst = liveNext;
}

OstraZQPlayerImpl* OstraZQPlayerImpl::FindLiveLocked(VESTRAL_ZQ::OstraZQPlayer* player) {
  for (OstraZQPlayerImpl* live = liveFirst; live != nullptr; live = live->liveNext)
    if (static_cast<VESTRAL_ZQ::OstraZQPlayer*>(live) == player) return live;
  return nullptr;
}

bool OstraZQPlayerImpl::StartWorker() {
  return platform::StartDetachedThread(&OstraZQPlayerImpl::WorkerThreadProc, this) == 0;
}

// Notified under the lock: once the lock is left the worker may take the
// task, end, and destroy the player with its condition variable.
void OstraZQPlayerImpl::PostTask(std::unique_ptr<PlayerTask> task) {
  std::lock_guard<std::mutex> guard(lock);
  tasks.push_back(std::move(task));
  wake.notify_one();
}

void OstraZQPlayerImpl::FrameReady() {
  std::lock_guard<std::mutex> guard(lock);
  frameReady = true;
  wake.notify_one();
}

void OstraZQPlayerImpl::PostOpen(std::string document, const char16_t* executable) {
  auto task = std::make_unique<PlayerTask>();
  task->type = TaskOpen;
  task->text = std::move(document);
  task->executable = executable;
  PostTask(std::move(task));
}

void OstraZQPlayerImpl::PlayFile(int32_t file, const char* info) {
  cJSON* document = cJSON_Parse(info != nullptr ? info : "{}");
  // Only an object can take the "file" member; anything else is treated like
  // text that does not parse.
  if (document == nullptr || !cJSON_IsObject(document)) {
    cJSON_Delete(document);
    document = cJSON_CreateObject();
  }
  cJSON_AddItemToObject(document, "file", cJSON_CreateNumber(file));
  PostOpen(PrintAndDelete(document), kPlayerAppExecutable);
}

void OstraZQPlayerImpl::PlayVideoUrl(const char* videoUrl) {
  cJSON* document = cJSON_CreateObject();
  AddString(document, "videourl", videoUrl);
  PostOpen(PrintAndDelete(document), kVideoPlayerExecutable);
}

void OstraZQPlayerImpl::PlayStream(const char* playUrl, const char* src, const char* wze,
                                   const char* uid, const char* sid, const char* vbrName,
                                   const char* statLogExtraInfo, const char* platform,
                                   int32_t clientType) {
  cJSON* document = cJSON_CreateObject();
  AddString(document, "playurl", playUrl);
  AddString(document, "src", src);
  AddString(document, "wze", wze);
  AddString(document, "uid", uid);
  AddString(document, "sid", sid);
  AddString(document, "vbrname", vbrName);
  AddString(document, "platform", platform);
  cJSON_AddItemToObject(document, "client_type", cJSON_CreateNumber(clientType));
  AddString(document, "statLogExtraInfo", statLogExtraInfo);
  PostOpen(PrintAndDelete(document), kPlayerAppExecutable);
}

void OstraZQPlayerImpl::Stop() {
  auto task = std::make_unique<PlayerTask>();
  task->type = TaskStop;
  PostTask(std::move(task));
}

void OstraZQPlayerImpl::Release() {
  auto task = std::make_unique<PlayerTask>();
  task->type = TaskRelease;
  PostTask(std::move(task));
}

void OstraZQPlayerImpl::SendCommand(const char* name, const char* payload) {
  name = OrEmpty(name);
  payload = OrEmpty(payload);
  if (std::strcmp(name, "Play") == 0) {
    PostOpen(payload, kVideoPlayerExecutable);
    return;
  }
  auto task = std::make_unique<PlayerTask>();
  task->type = TaskCommand;
  task->text = name;
  task->payload = payload;
  PostTask(std::move(task));
}

void OstraZQPlayerImpl::SetVolume(float volume) {
  // A value that is not finite would print as invalid JSON; such a request
  // cannot take effect and is dropped.
  if (!std::isfinite(volume)) return;
  char payload[512];
  std::snprintf(payload, sizeof payload, "{\"value\": %.2f}", static_cast<double>(volume));
  SendCommand("SetVolume", payload);
}

void OstraZQPlayerImpl::Seek(float position) {
  if (!std::isfinite(position)) return;
  char payload[512];
  std::snprintf(payload, sizeof payload, "{\"value\": %.2f}", static_cast<double>(position));
  SendCommand("Seek", payload);
}

void OstraZQPlayerImpl::Pause() { SendCommand("Pause", ""); }

void OstraZQPlayerImpl::Resume() { SendCommand("Resume", ""); }

void OstraZQPlayerImpl::SetVbr(const char* vbr) {
  // The value is escaped as a JSON string, so the payload is valid JSON
  // whatever it holds; the payload grows to fit, nothing is cut.
  cJSON* value = cJSON_CreateString(OrEmpty(vbr));
  std::string payload = "{\"vbr\":" + PrintAndDelete(value) + "}";
  SendCommand("SetVbr", payload.c_str());
}

void OstraZQPlayerImpl::Refresh() { SendCommand("Refresh", ""); }

void OstraZQPlayerImpl::SetLoopCount(int32_t loopCount) {
  char payload[512];
  std::snprintf(payload, sizeof payload, "{\"loopCount\": %d}", static_cast<int>(loopCount));
  SendCommand("SetLoopCount", payload);
}

// Worker thread --------------------------------------------------------------

void OstraZQPlayerImpl::WorkerThreadProc(void* argument) {
  auto* player = static_cast<OstraZQPlayerImpl*>(argument);
  player->RunWorker();
  if (player->callback != nullptr) {
    OstraZQPlayerCallback* host = player->callback;
    player->callback = nullptr;
    host->Release();
  }
  delete player;  // tasks still queued are freed unhandled
}

void OstraZQPlayerImpl::RunWorker() {
  workerThreadId.store(platform::CurrentThreadId(), std::memory_order_release);
  // Each pass offers one frame, then handles one task. Instead of pausing
  // between rounds of passes the worker waits until a task is posted or a
  // frame is pushed ready, and keeps passing while either is there.
  while (refCount > 0) {
    const bool delivered = DeliverFrame();
    std::unique_ptr<PlayerTask> task;
    {
      std::unique_lock<std::mutex> guard(lock);
      if (tasks.empty() && !delivered) {
        wake.wait(guard, [this] { return !tasks.empty() || frameReady; });
        frameReady = false;
        continue;  // the frame, if that was it, is offered first
      }
      if (!tasks.empty()) {
        task = std::move(tasks.front());
        tasks.pop_front();
      }
    }
    if (!task) continue;
    if (task->type == TaskRelease) {
      --refCount;
    } else {
      HandleTaskOtherThanRelease(*task);
    }
  }
}

bool OstraZQPlayerImpl::DeliverFrame() {
  if (currentSession == nullptr) return false;
  FramePool& pool = currentSession->Frames();
  FrameBuffer* buffer = pool.TakeReady();
  if (buffer == nullptr) return false;
  const std::uint64_t dropped = currentSession->FramesDropped();
  PublishFrame(*buffer, dropped);
  delivering = buffer;
  deliveringSessionId = currentSessionId;
  deliveringDropped = dropped;
  if (callback != nullptr) callback->OnVideoFrame(buffer->width(), buffer->height(), buffer->pixels());
  delivering = nullptr;
  pool.GiveBack(buffer);
  return true;
}

void OstraZQPlayerImpl::PublishFrame(const FrameBuffer& buffer, std::uint64_t dropped) {
  const FrameRecord* record = buffer.record();
  lastSequence.store(record != nullptr ? record->sequence : -1, std::memory_order_release);
  lastPresentationUs.store(record != nullptr ? record->presentationUs : OSTRAZQ_TIME_NONE,
                           std::memory_order_release);
  lastSeekSerial.store(record != nullptr ? record->seekSerial : 0, std::memory_order_release);
  lastFrameSize.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(buffer.width())) << 32) |
                          static_cast<std::uint32_t>(buffer.height()),
                      std::memory_order_release);
  framesDropped.store(dropped, std::memory_order_release);
  framesDelivered.fetch_add(1, std::memory_order_acq_rel);
}

void OstraZQPlayerImpl::PublishSession(std::int32_t sessionId, std::int32_t sessionState) {
  sessionWord.store(SessionWord(sessionId, sessionState), std::memory_order_release);
}

void OstraZQPlayerImpl::SessionConnected(std::int32_t sessionId) {
  // Only the session that is still launching becomes connected: a session
  // the worker has stopped meanwhile stays ended.
  std::uint64_t expected = SessionWord(sessionId, OSTRAZQ_SESSION_LAUNCHING);
  sessionWord.compare_exchange_strong(expected, SessionWord(sessionId, OSTRAZQ_SESSION_CONNECTED),
                                      std::memory_order_acq_rel);
}

bool OstraZQPlayerImpl::FrameInfoOf(VESTRAL_ZQ::OstraZQPlayer* player, OstraZQFrameInfo* info) {
  if (info == nullptr) return false;
  std::lock_guard<std::mutex> guard(liveLock);
  OstraZQPlayerImpl* live = FindLiveLocked(player);
  // Any thread but the worker fails here, before touching what only the
  // worker may read.
  if (live == nullptr || live->workerThreadId.load(std::memory_order_acquire) != platform::CurrentThreadId())
    return false;
  const FrameRecord* record = live->delivering != nullptr ? live->delivering->record() : nullptr;
  if (record == nullptr) return false;
  OstraZQFrameInfo filled{};
  filled.flags = record->flags;
  filled.sequence = record->sequence;
  filled.presentationUs = record->presentationUs;
  filled.durationUs = record->durationUs;
  filled.writeTimeUs = record->writeTimeUs;
  filled.takenTimeUs = live->delivering->takenUs();
  filled.framesDropped = live->deliveringDropped;
  filled.seekSerial = record->seekSerial;
  filled.sessionId = live->deliveringSessionId;
  return FillSized(info, filled);
}

bool OstraZQPlayerImpl::StateOf(VESTRAL_ZQ::OstraZQPlayer* player, OstraZQPlayerState* state) {
  if (state == nullptr) return false;
  std::lock_guard<std::mutex> guard(liveLock);
  OstraZQPlayerImpl* live = FindLiveLocked(player);
  if (live == nullptr) return false;
  OstraZQPlayerState filled{};
  const std::uint64_t word = live->sessionWord.load(std::memory_order_acquire);
  filled.sessionId = static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32));
  filled.sessionState = static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
  filled.lastStatus = live->lastStatus.load(std::memory_order_acquire);
  filled.lastSequence = live->lastSequence.load(std::memory_order_acquire);
  filled.lastPresentationUs = live->lastPresentationUs.load(std::memory_order_acquire);
  filled.lastSeekSerial = live->lastSeekSerial.load(std::memory_order_acquire);
  const std::uint64_t size = live->lastFrameSize.load(std::memory_order_acquire);
  filled.frameWidth = static_cast<std::int32_t>(static_cast<std::uint32_t>(size >> 32));
  filled.frameHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
  filled.framesDelivered = live->framesDelivered.load(std::memory_order_acquire);
  filled.framesDropped = live->framesDropped.load(std::memory_order_acquire);
  return FillSized(state, filled);
}

void OstraZQPlayerImpl::OpenSession(PlayerTask& task) {
  // The last field is the new session's id rather than the player's: two
  // opens of one player within a second must not share pipe names, since a
  // pipe name that exists already cannot be created again.
  const std::int32_t sessionId = NextInstanceId();
  const std::u16string ipcName =
      IpcName(platform::CurrentProcessId(),
              static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)) & 0xFFFFFFFFu),
              static_cast<std::uint32_t>(sessionId));
  auto* session = new OstraZQPlayerIPC(ipcName.c_str(), this, task.text.c_str(),
                                       initStatus.c_str(), task.executable.c_str(), sessionId);
  currentSession = session;
  currentSessionId = session->sessionId;
  // A new session starts its frame figures afresh.
  lastSequence.store(-1, std::memory_order_release);
  lastPresentationUs.store(OSTRAZQ_TIME_NONE, std::memory_order_release);
  lastSeekSerial.store(0, std::memory_order_release);
  lastFrameSize.store(0, std::memory_order_release);
  framesDelivered.store(0, std::memory_order_release);
  framesDropped.store(0, std::memory_order_release);
  PublishSession(currentSessionId, OSTRAZQ_SESSION_LAUNCHING);
  session->Launch();
}

void OstraZQPlayerImpl::StopCurrentSession() {
  if (currentSession == nullptr) return;
  // The grace for the player process counts from here, before the write,
  // which may itself wait for a player that does not read.
  currentSession->Stopping();
  currentSession->DeliverCommand("Stop", "");
  PublishSession(currentSessionId, OSTRAZQ_SESSION_ENDED);
  currentSession = nullptr;
  currentSessionId = 0;
  initStatus = "{}";
}

void OstraZQPlayerImpl::HandleTaskOtherThanRelease(PlayerTask& task) {
  switch (task.type) {
    case TaskOpen:
      if (currentSession == nullptr) OpenSession(task);
      break;
    case TaskStop:
      StopCurrentSession();
      break;
    case TaskCommand:
      if (task.text == "SetInitStatus") {
        initStatus = task.payload;
      } else if (currentSession != nullptr) {
        currentSession->DeliverCommand(task.text.c_str(), task.payload.c_str());
      }
      break;
    case TaskSessionClosed:
      if (task.session == nullptr) break;
      if (task.session->sessionId == currentSessionId) {
        PublishSession(currentSessionId, OSTRAZQ_SESSION_ENDED);
        lastStatus.store(-2, std::memory_order_release);
        currentSession = nullptr;
        currentSessionId = 0;
        if (callback != nullptr) callback->OnStatus(-2);
      }
      delete task.session;  // posts the session's TaskRelease
      break;
    case TaskSessionText:
      if (task.session == nullptr) break;
      task.session->EventTaken(task.text.size());
      if (task.session->sessionId == currentSessionId && callback != nullptr)
        callback->OnTextEvent(task.text.c_str());
      break;
    case TaskSessionStatus:
      if (task.session == nullptr) break;
      task.session->EventTaken(task.text.size());
      if (task.session->sessionId == currentSessionId) {
        // The session ends on its status: both are known before OnStatus.
        PublishSession(currentSessionId, OSTRAZQ_SESSION_ENDED);
        lastStatus.store(task.value, std::memory_order_release);
        if (callback != nullptr) callback->OnStatus(task.value);
        // Stopped here rather than by a Stop queued behind later tasks: one
        // status per session, and whatever the host queued inside OnStatus
        // (an open of the next source, with or without a Stop first) finds
        // this session gone.
        StopCurrentSession();
      }
      break;
    default:
      break;
  }
}
