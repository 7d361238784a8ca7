// One end of a connection with a peer process over a pair of named pipes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "ipc/PipeChannel.h"
#include "platform/Event.h"

// Start found no pipes: their creation failed at construction.
constexpr std::uint32_t IPC_ERROR_NO_PIPES = 0x20000004;

// The server end: creates both pipes at construction, and Start runs the
// endpoint thread, which accepts the peer on both pipes, then reads the
// peer's messages from the receive pipe and dispatches each to a handler.
// One connection per endpoint.
//
// All handlers run on the endpoint thread. When the peer connects at all,
// OnConnected and OnDisconnected come exactly once, in that order, with every
// OnMessage and OnNotify between them. After OnDisconnected returns the thread
// no longer touches the endpoint, so the owner may delete it from any thread
// from then on (or when Start was never called or failed), and not before.
class IPCService {
 public:
  // The pipes are "\\.\pipe\ZQ_IPC_PIPE_C_<name>" (send) and
  // "\\.\pipe\ZQ_IPC_PIPE_S_<name>" (receive). A name longer than
  // kMaxNameLength does not fit the pipe name and counts as a failed creation.
  explicit IPCService(const char16_t* name);

  // reply is non-null for a request: it starts as Int 0 and is sent back as
  // it stands when the handler returns.
  virtual std::int32_t OnMessage(std::int32_t messageId, const std::vector<IPCParam>& params,
                                 IPCParam* reply);
  virtual ~IPCService();
  virtual std::int32_t OnNotify(std::int32_t messageId, const std::vector<IPCParam>& params);
  virtual void OnDisconnected();
  virtual void OnConnected();
  // Asked on the endpoint thread at every accept retry while the peer has not
  // connected both pipes. False ends the wait: OnDisconnected comes alone and
  // the thread ends.
  virtual bool PeerCanStillConnect();
  // Asked on the endpoint thread before each read of the peer's messages.
  // True holds the reading back (the peer then waits on a full pipe) until it
  // turns false again or the endpoint gives up. It may wait up to waitMs for
  // the answer to turn false before it answers; asked again while true.
  virtual bool HoldBackReading(std::uint32_t waitMs);

  // Any thread: the endpoint stops waiting for the peer at `monotonicMs`
  // (platform::MonotonicMs()): an accept wait, a read and a held-back read
  // end then, and OnDisconnected follows as if the peer had gone. Only an
  // earlier time replaces one already set.
  void GiveUpAt(std::uint64_t monotonicMs);
  bool GivenUp() const;
  // Milliseconds left before the give-up time, at most capMs (capMs when
  // none is set).
  std::uint32_t MsBeforeGiveUp(std::uint32_t capMs) const { return WaitBeforeGiveUp(giveUpAt_, capMs); }

  // 0 when the thread runs; IPC_ERROR_NO_PIPES, or the system's code of the
  // failed thread creation. Call once.
  std::uint32_t Start();

  // Routes one message: FlagNotify to OnNotify, FlagRequest to OnMessage
  // with a reply that goes back on receiveChannel, anything else to
  // OnMessage without one. Endpoint thread only.
  std::int32_t Dispatch(IPCMessage& message);

  // The endpoint thread's body.
  void RunService();

  // 259 units of pipe name, as the 260-unit name buffer with its terminator allows.
  static constexpr std::size_t kMaxNameLength = 236;

  // Written before the thread starts and only read afterwards.
  std::u16string serviceName;
  // This end accepts the peer and creates the run event; nothing changes it.
  bool isServer = true;
  // Manual reset, signalled once the peer has been accepted on both pipes.
  platform::NamedEvent runEvent;
  // Both exist or neither does. sendChannel carries what this end sends on
  // its own initiative (take its Lock around Send); receiveChannel is the
  // endpoint thread's: the peer's messages and our replies.
  std::unique_ptr<PipeChannel> sendChannel;
  std::unique_ptr<PipeChannel> receiveChannel;

 private:
  // False when PeerCanStillConnect or the give-up time ended the wait.
  bool AcceptPeer(PipeChannel& channel);

  std::atomic<std::uint64_t> giveUpAt_{0};  // 0: never
};
