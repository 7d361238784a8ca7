#include "ipc/IPCService.h"

#include <string>
#include <utility>

#include "ipc/Wire.h"
#include "platform/Errors.h"
#include "platform/Thread.h"

namespace {

constexpr std::uint32_t kAcceptRetryMs = 100;

void EndpointThread(void* argument) { static_cast<IPCService*>(argument)->RunService(); }

// Both prefixes are 23 units long.
static_assert(std::char_traits<char16_t>::length(kCommandPipePrefix) + IPCService::kMaxNameLength == 259 &&
              std::char_traits<char16_t>::length(kMessagePipePrefix) + IPCService::kMaxNameLength == 259);

platform::PipeServer CreatePipe(const std::u16string& name,
                                std::u16string (*pipeName)(const std::u16string&)) {
  if (name.size() > IPCService::kMaxNameLength) return {};
  std::uint32_t error = 0;
  return platform::PipeServer::Create(pipeName(name).c_str(), &error);
}

}  // namespace

IPCService::IPCService(const char16_t* name) : serviceName(name != nullptr ? name : u"") {
  // Send pipe first; both are attempted whatever the first gives.
  platform::PipeServer sendPipe = CreatePipe(serviceName, &CommandPipeName);
  platform::PipeServer receivePipe = CreatePipe(serviceName, &MessagePipeName);
  if (sendPipe && receivePipe) {
    sendChannel = std::make_unique<PipeChannel>(std::move(sendPipe));
    receiveChannel = std::make_unique<PipeChannel>(std::move(receivePipe));
  }
  // A lone survivor is closed by its owner here.
}

IPCService::~IPCService() {
  sendChannel.reset();
  receiveChannel.reset();
  runEvent.Close();
}

std::int32_t IPCService::OnMessage(std::int32_t, const std::vector<IPCParam>&, IPCParam*) {
  return 0;
}

std::int32_t IPCService::OnNotify(std::int32_t, const std::vector<IPCParam>&) { return 0; }

void IPCService::OnDisconnected() {}

void IPCService::OnConnected() {}

bool IPCService::PeerCanStillConnect() { return true; }

bool IPCService::HoldBackReading(std::uint32_t /*waitMs*/) { return false; }

void IPCService::GiveUpAt(std::uint64_t monotonicMs) {
  if (monotonicMs == 0) monotonicMs = 1;
  std::uint64_t current = giveUpAt_.load();
  while ((current == 0 || monotonicMs < current) &&
         !giveUpAt_.compare_exchange_weak(current, monotonicMs)) {
  }
}

bool IPCService::GivenUp() const { return GiveUpTimePassed(giveUpAt_); }

std::uint32_t IPCService::Start() {
  if (!sendChannel || !receiveChannel) return IPC_ERROR_NO_PIPES;
  // The peer may open this by name to learn that both pipes were accepted;
  // a failed creation only means that signal is missing.
  std::uint32_t error = 0;
  runEvent = platform::NamedEvent::CreateOrOpen(RunEventName(serviceName).c_str(),
                                                true, false, &error);
  return platform::StartDetachedThread(&EndpointThread, this);
}

bool IPCService::AcceptPeer(PipeChannel& channel) {
  for (;;) {
    std::uint32_t result = 0;
    {
      std::lock_guard<std::recursive_mutex> hold(channel.Lock);
      result = channel.Pipe.TryAccept();
    }
    // Connected, connected before we asked, or an error: the wait ends
    // either way, and a broken pipe shows at the first read.
    if (result != platform::kErrorPipeListening) return true;
    if (GivenUp() || !PeerCanStillConnect()) return false;
    channel.Pipe.Wait(WaitBeforeGiveUp(giveUpAt_, kAcceptRetryMs));
  }
}

void IPCService::RunService() {
  if (!AcceptPeer(*sendChannel) || !AcceptPeer(*receiveChannel)) {
    OnDisconnected();
    return;
  }
  if (runEvent) runEvent.Set();
  OnConnected();
  receiveChannel->GiveUpAt = &giveUpAt_;
  for (;;) {
    while (!GivenUp() && HoldBackReading(MsBeforeGiveUp(PipeChannel::kIdleWaitMs))) {
    }
    if (GivenUp()) break;
    // A new zeroed message per read: a frame that decodes to nothing
    // dispatches as id 0, flags 0, no params.
    auto message = std::make_unique<IPCMessage>();
    if (receiveChannel->Read(*message) != 0) break;
    Dispatch(*message);
  }
  OnDisconnected();
  // The endpoint may be gone from here on.
}

std::int32_t IPCService::Dispatch(IPCMessage& message) {
  if ((message.Flags & FlagNotify) != 0) return OnNotify(message.MessageId, message.Params);
  if ((message.Flags & FlagRequest) == 0) {
    return OnMessage(message.MessageId, message.Params, nullptr);
  }
  IPCParam reply;
  const std::int32_t result = OnMessage(message.MessageId, message.Params, &reply);
  // Whether the reply got through is not the handler's concern; a failed
  // write reports itself.
  receiveChannel->SendReply(reply);
  return result;
}
