#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Pipe.h"

#include <algorithm>
#include <vector>

#include "platform/Errors.h"
#include "platform/win32/Win32Util.h"

namespace platform {

namespace {

constexpr DWORD kMaxInstances = 10;
constexpr DWORD kBufferSize = 20480;

// Security attributes whose DACL grants everything to the user of this
// process and nothing to anyone else. The attributes point into the members,
// so the object stays where it was built until the pipe is created.
class CurrentUserOnly {
 public:
  CurrentUserOnly() = default;
  CurrentUserOnly(const CurrentUserOnly&) = delete;
  CurrentUserOnly& operator=(const CurrentUserOnly&) = delete;

  // 0 or the code of the call that failed.
  std::uint32_t Build() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    if (needed == 0) {
      const std::uint32_t code = GetLastError();
      CloseHandle(token);
      return code != 0 ? code : ERROR_INVALID_PARAMETER;
    }
    // DWORD-sized units keep the TOKEN_USER aligned.
    tokenUser_.resize((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!GetTokenInformation(token, TokenUser, tokenUser_.data(),
                             static_cast<DWORD>(tokenUser_.size() * sizeof(DWORD)), &needed)) {
      const std::uint32_t code = GetLastError();
      CloseHandle(token);
      return code;
    }
    CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(tokenUser_.data())->User.Sid;
    if (!IsValidSid(user)) return ERROR_INVALID_SID;

    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
    acl_.resize((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size() * sizeof(DWORD)), ACL_REVISION)) {
      return GetLastError();
    }
    if (!AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user)) return GetLastError();
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) {
      return GetLastError();
    }
    if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) return GetLastError();
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return 0;
  }

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<DWORD> tokenUser_;
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
};

std::uint32_t PeekHandle(HANDLE handle, std::uint32_t* available) {
  DWORD count = 0;
  if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &count, nullptr)) {
    if (available != nullptr) *available = 0;
    return GetLastError();
  }
  if (available != nullptr) *available = count;
  return 0;
}

void ClearCount(std::uint32_t* count) {
  if (count != nullptr) *count = 0;
}

}  // namespace

namespace {

// The one-byte read that makes "bytes have come" something to wait on: it
// pends until the peer writes, and the byte it brings is handed out first.
// The handle is overlapped; `op` carries its own event.
struct ReadAhead {
  OVERLAPPED op = {};
  bool pending = false;
  unsigned char byte = 0;
  bool stashed = false;
  DWORD error = 0;  // how the last pending read ended, once the stash is used up

  // Ends a pending read if it has completed (waiting up to waitMs); false
  // while it still pends.
  bool Finish(HANDLE handle, DWORD waitMs) {
    if (!pending) return true;
    if (WaitForSingleObject(op.hEvent, waitMs) != WAIT_OBJECT_0) return false;
    DWORD count = 0;
    if (GetOverlappedResult(handle, &op, &count, FALSE)) {
      stashed = count == 1;
    } else {
      error = GetLastError();
    }
    pending = false;
    return true;
  }

  // Starts the read unless bytes or an end are known already.
  void Arm(HANDLE handle) {
    if (pending || stashed || error != 0) return;
    DWORD available = 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) && available > 0) return;
    ResetEvent(op.hEvent);
    DWORD count = 0;
    if (ReadFile(handle, &byte, 1, &count, &op)) {
      stashed = count == 1;
      return;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {
      pending = true;
    } else {
      error = code;
    }
  }

  void Wait(HANDLE handle, DWORD timeoutMs) {
    Finish(handle, 0);
    Arm(handle);
    if (pending) Finish(handle, timeoutMs);
  }

  // Bytes readable now: the stash and what the pipe holds. While the read
  // pends every byte that comes goes to it first, so there are none.
  std::uint32_t Peek(HANDLE handle, std::uint32_t* available) {
    if (!Finish(handle, 0)) return 0;
    std::uint32_t count = 0;
    const std::uint32_t code = PeekHandle(handle, &count);
    if (stashed) {
      if (available != nullptr) *available = count + 1;
      return 0;
    }
    if (available != nullptr) *available = count;
    if (code == 0 && count == 0 && error != 0) return error;
    return code;
  }

  // Cancels a pending read and waits for it, before the handle closes.
  void Cancel(HANDLE handle) {
    if (!pending) return;
    CancelIoEx(handle, &op);
    DWORD ignored = 0;
    GetOverlappedResult(handle, &op, &ignored, TRUE);
    pending = false;
  }
};

// Reads what is there (at most size bytes, the stash first) without
// waiting; with `block`, waits for the first byte when none is there.
std::uint32_t ReadOverlapped(HANDLE handle, ReadAhead& ahead, OVERLAPPED& op, void* buffer,
                             std::uint32_t size, std::uint32_t* done, bool block) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t moved = 0;
  if (block && !ahead.stashed && ahead.pending) ahead.Finish(handle, INFINITE);
  if (!ahead.Finish(handle, 0)) return 0;
  if (ahead.stashed) {
    out[moved++] = ahead.byte;
    ahead.stashed = false;
  }
  DWORD available = 0;
  if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
    if (done != nullptr) *done = moved;
    if (moved > 0) return 0;
    return ahead.error != 0 ? ahead.error : GetLastError();
  }
  // Without `block`, only what is there: a blocking pipe must not be asked
  // for more. With it and nothing there, the read waits for the first bytes.
  DWORD want = std::min<DWORD>(available, size - moved);
  if (want == 0 && moved == 0 && block) want = size;
  if (want > 0) {
    ResetEvent(op.hEvent);
    DWORD count = 0;
    if (!ReadFile(handle, out + moved, want, &count, &op)) {
      const DWORD code = GetLastError();
      if (code != ERROR_IO_PENDING || !GetOverlappedResult(handle, &op, &count, TRUE)) {
        const DWORD failed = code == ERROR_IO_PENDING ? GetLastError() : code;
        if (done != nullptr) *done = moved;
        return moved > 0 ? 0 : failed;
      }
    }
    moved += count;
  }
  if (done != nullptr) *done = moved;
  return 0;
}

}  // namespace

// The server end is created with the pipe parameters the peer expects, for
// overlapped I/O, and is put into blocking mode at once: a PIPE_NOWAIT pipe
// has no operation that pends (an overlapped read returns ERROR_NO_DATA at
// once under Wine 8), so nothing could be waited on. The peer's end is its
// own and cannot tell. Every operation is overlapped, so none blocks beyond
// the wait it is given:
// - the accept is one pending ConnectNamedPipe, whose event Wait waits on;
// - readiness to read is a pending one-byte read into `stash`; the byte it
//   brings is handed out first by Peek and Read;
// - a write pends for at most its time-out and is then cancelled.
struct PipeServer::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool connected = false;
  OVERLAPPED connectOp = {};
  bool connectPending = false;
  ReadAhead ahead;
  OVERLAPPED readOp = {};
  OVERLAPPED writeOp = {};

  ~Impl() {
    if (handle != INVALID_HANDLE_VALUE) {
      if (connectPending) {
        CancelIoEx(handle, &connectOp);
        DWORD ignored = 0;
        GetOverlappedResult(handle, &connectOp, &ignored, TRUE);
      }
      ahead.Cancel(handle);
      CloseHandle(handle);
    }
    for (OVERLAPPED* op : {&connectOp, &ahead.op, &readOp, &writeOp}) {
      if (op->hEvent != nullptr) CloseHandle(op->hEvent);
    }
  }

  std::uint32_t Accept() {
    if (connected) return kErrorPipeConnected;
    if (connectPending) {
      if (WaitForSingleObject(connectOp.hEvent, 0) != WAIT_OBJECT_0) return kErrorPipeListening;
      connectPending = false;
      DWORD ignored = 0;
      connected = true;
      if (!GetOverlappedResult(handle, &connectOp, &ignored, FALSE)) return GetLastError();
      return 0;
    }
    ResetEvent(connectOp.hEvent);
    if (ConnectNamedPipe(handle, &connectOp)) {
      connected = true;
      return 0;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING) {
      connectPending = true;
      return kErrorPipeListening;
    }
    // ERROR_NO_DATA: the client came and has left; its bytes stay readable.
    if (code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA) connected = true;
    return code;
  }
};

void PipeServer::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

PipeServer PipeServer::Create(const char16_t* name, std::uint32_t* error) {
  PipeServer server;
  if (name == nullptr) {
    win32::SetError(error, kErrorInvalidArgument);
    return server;
  }
  // Without the DACL the pipe would get the default security, which lets
  // other local users in; no pipe is better than that one.
  CurrentUserOnly security;
  if (const std::uint32_t code = security.Build()) {
    win32::SetError(error, code);
    return server;
  }
  std::unique_ptr<Impl, ImplDeleter> impl(new Impl);
  for (OVERLAPPED* op : {&impl->connectOp, &impl->ahead.op, &impl->readOp, &impl->writeOp}) {
    op->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (op->hEvent == nullptr) {
      win32::StoreLastError(error);
      return server;
    }
  }
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes a name that someone created before
  // us a failed creation instead of a second instance of their pipe.
  impl->handle = CreateNamedPipeW(
      win32::Wide(name), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, kMaxInstances,
      kBufferSize, kBufferSize, 0, security.attributes());
  if (impl->handle == INVALID_HANDLE_VALUE) {
    win32::StoreLastError(error);
    return server;
  }
  // Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE and hands out another
  // instance of an existing pipe. The instance count shows it; the failure
  // is then the one Windows gives (ERROR_ACCESS_DENIED).
  DWORD instances = 0;
  if (!GetNamedPipeHandleStateW(impl->handle, nullptr, &instances, nullptr, nullptr, nullptr, 0)) {
    win32::StoreLastError(error);
    return server;
  }
  if (instances != 1) {
    win32::SetError(error, ERROR_ACCESS_DENIED);
    return server;
  }
  DWORD mode = PIPE_READMODE_BYTE | PIPE_WAIT;
  if (!SetNamedPipeHandleState(impl->handle, &mode, nullptr, nullptr)) {
    win32::StoreLastError(error);
    return server;
  }
  server.impl_ = std::move(impl);
  return server;
}

std::uint32_t PipeServer::TryAccept() {
  if (impl_ == nullptr) return kErrorInvalidArgument;
  // ERROR_PIPE_LISTENING while nobody came, ERROR_PIPE_CONNECTED when the
  // client was quicker than this call, ERROR_NO_DATA when it came and left.
  return impl_->Accept();
}

std::uint32_t PipeServer::Peek(std::uint32_t* available) {
  ClearCount(available);
  if (impl_ == nullptr) return kErrorInvalidArgument;
  if (!impl_->connected) return kErrorPipeListening;
  return impl_->ahead.Peek(impl_->handle, available);
}

std::uint32_t PipeServer::Read(void* buffer, std::uint32_t size, std::uint32_t* done) {
  ClearCount(done);
  if (impl_ == nullptr || (buffer == nullptr && size > 0)) return kErrorInvalidArgument;
  if (!impl_->connected) return kErrorPipeListening;
  if (size == 0) return 0;
  return ReadOverlapped(impl_->handle, impl_->ahead, impl_->readOp, buffer, size, done, false);
}

std::uint32_t PipeServer::Write(const void* data, std::uint32_t size, std::uint32_t* done,
                                std::uint32_t timeoutMs) {
  ClearCount(done);
  if (impl_ == nullptr || (data == nullptr && size > 0)) return kErrorInvalidArgument;
  // As a Windows pipe that is still listening: nothing to write to yet.
  if (!impl_->connected) return kErrorPipeListening;
  if (size == 0) return 0;
  OVERLAPPED& op = impl_->writeOp;
  ResetEvent(op.hEvent);
  DWORD count = 0;
  if (!WriteFile(impl_->handle, data, size, &count, &op)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) return code;
    // A full pipe: the write pends until the peer reads. Past the time-out
    // it is cancelled; whatever it moved by then counts.
    if (WaitForSingleObject(op.hEvent, timeoutMs) != WAIT_OBJECT_0) CancelIoEx(impl_->handle, &op);
    if (!GetOverlappedResult(impl_->handle, &op, &count, TRUE)) {
      const DWORD result = GetLastError();
      if (result != ERROR_OPERATION_ABORTED) return result;
    }
  }
  if (done != nullptr) *done = count;
  return 0;
}

void PipeServer::Wait(std::uint32_t timeoutMs) {
  if (impl_ == nullptr) return;
  if (!impl_->connected) {
    if (impl_->Accept() == kErrorPipeListening) WaitForSingleObject(impl_->connectOp.hEvent, timeoutMs);
    return;
  }
  impl_->ahead.Wait(impl_->handle, timeoutMs);
}


// The client end is overlapped as well, so that a thread can wait for bytes
// (Wait) while another writes; Read and Write block as their contract says.
struct PipeClient::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ReadAhead ahead;
  OVERLAPPED readOp = {};
  OVERLAPPED writeOp = {};

  ~Impl() {
    if (handle != INVALID_HANDLE_VALUE) {
      ahead.Cancel(handle);
      CloseHandle(handle);
    }
    for (OVERLAPPED* op : {&ahead.op, &readOp, &writeOp}) {
      if (op->hEvent != nullptr) CloseHandle(op->hEvent);
    }
  }
};

void PipeClient::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

PipeClient PipeClient::Connect(const char16_t* name, std::uint32_t* error) {
  PipeClient client;
  if (name == nullptr) {
    win32::SetError(error, kErrorInvalidArgument);
    return client;
  }
  std::unique_ptr<Impl, ImplDeleter> impl(new Impl);
  for (OVERLAPPED* op : {&impl->ahead.op, &impl->readOp, &impl->writeOp}) {
    op->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (op->hEvent == nullptr) {
      win32::StoreLastError(error);
      return client;
    }
  }
  impl->handle = CreateFileW(win32::Wide(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (impl->handle == INVALID_HANDLE_VALUE) {
    win32::StoreLastError(error);
    return client;
  }
  client.impl_ = std::move(impl);
  return client;
}

std::uint32_t PipeClient::Read(void* buffer, std::uint32_t size, std::uint32_t* done) {
  ClearCount(done);
  if (impl_ == nullptr || (buffer == nullptr && size > 0)) return kErrorInvalidArgument;
  if (size == 0) return 0;
  return ReadOverlapped(impl_->handle, impl_->ahead, impl_->readOp, buffer, size, done, true);
}

std::uint32_t PipeClient::Write(const void* data, std::uint32_t size) {
  if (impl_ == nullptr || (data == nullptr && size > 0)) return kErrorInvalidArgument;
  const auto* bytes = static_cast<const unsigned char*>(data);
  OVERLAPPED& op = impl_->writeOp;
  while (size > 0) {
    ResetEvent(op.hEvent);
    DWORD count = 0;
    if (!WriteFile(impl_->handle, bytes, size, &count, &op)) {
      const DWORD code = GetLastError();
      if (code != ERROR_IO_PENDING) return code;
      if (!GetOverlappedResult(impl_->handle, &op, &count, TRUE)) return GetLastError();
    }
    bytes += count;
    size -= count;
  }
  return 0;
}

std::uint32_t PipeClient::Peek(std::uint32_t* available) {
  ClearCount(available);
  if (impl_ == nullptr) return kErrorInvalidArgument;
  return impl_->ahead.Peek(impl_->handle, available);
}

void PipeClient::Wait(std::uint32_t timeoutMs) {
  if (impl_ != nullptr) impl_->ahead.Wait(impl_->handle, timeoutMs);
}


}  // namespace platform
