#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Pipe.h"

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

struct PipeServer::Impl {
  HANDLE handle;
};

PipeServer::PipeServer() noexcept = default;
PipeServer::~PipeServer() { Close(); }
PipeServer::PipeServer(PipeServer&& other) noexcept = default;

PipeServer& PipeServer::operator=(PipeServer&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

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
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes a name that someone created before
  // us a failed creation instead of a second instance of their pipe.
  HANDLE handle = CreateNamedPipeW(
      win32::Wide(name), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, kMaxInstances,
      kBufferSize, kBufferSize, 0, security.attributes());
  if (handle == INVALID_HANDLE_VALUE) {
    win32::StoreLastError(error);
    return server;
  }
  // Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE and hands out another
  // instance of an existing pipe. The instance count shows it; the failure
  // is then the one Windows gives (ERROR_ACCESS_DENIED).
  DWORD instances = 0;
  if (!GetNamedPipeHandleStateW(handle, nullptr, &instances, nullptr, nullptr, nullptr, 0)) {
    win32::StoreLastError(error);
    CloseHandle(handle);
    return server;
  }
  if (instances != 1) {
    CloseHandle(handle);
    win32::SetError(error, ERROR_ACCESS_DENIED);
    return server;
  }
  server.impl_.reset(new Impl{handle});
  return server;
}

std::uint32_t PipeServer::TryAccept() {
  if (impl_ == nullptr) return kErrorInvalidArgument;
  // PIPE_NOWAIT makes ConnectNamedPipe report instead of waiting:
  // ERROR_PIPE_LISTENING while nobody came, ERROR_PIPE_CONNECTED when the
  // client was quicker than this call, ERROR_NO_DATA when it came and left.
  if (ConnectNamedPipe(impl_->handle, nullptr)) return 0;
  return GetLastError();
}

std::uint32_t PipeServer::Peek(std::uint32_t* available) {
  if (impl_ == nullptr) {
    ClearCount(available);
    return kErrorInvalidArgument;
  }
  return PeekHandle(impl_->handle, available);
}

std::uint32_t PipeServer::Read(void* buffer, std::uint32_t size, std::uint32_t* done) {
  ClearCount(done);
  if (impl_ == nullptr) return kErrorInvalidArgument;
  DWORD count = 0;
  if (!ReadFile(impl_->handle, buffer, size, &count, nullptr)) return GetLastError();
  if (done != nullptr) *done = count;
  return 0;
}

std::uint32_t PipeServer::Write(const void* data, std::uint32_t size, std::uint32_t* done) {
  ClearCount(done);
  if (impl_ == nullptr) return kErrorInvalidArgument;
  // On a PIPE_NOWAIT pipe a write that does not fit the free buffer space
  // succeeds with fewer bytes or none; the caller retries the rest.
  DWORD count = 0;
  if (!WriteFile(impl_->handle, data, size, &count, nullptr)) return GetLastError();
  if (done != nullptr) *done = count;
  return 0;
}

void PipeServer::Wait(std::uint32_t timeoutMs) {
  // A PIPE_NOWAIT pipe has nothing to wait on: poll.
  Sleep(timeoutMs < 10 ? timeoutMs : 10);
}

void PipeServer::Close() noexcept {
  if (impl_ == nullptr) return;
  CloseHandle(impl_->handle);
  impl_.reset();
}

struct PipeClient::Impl {
  HANDLE handle;
};

PipeClient::PipeClient() noexcept = default;
PipeClient::~PipeClient() { Close(); }
PipeClient::PipeClient(PipeClient&& other) noexcept = default;

PipeClient& PipeClient::operator=(PipeClient&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

PipeClient PipeClient::Connect(const char16_t* name, std::uint32_t* error) {
  PipeClient client;
  if (name == nullptr) {
    win32::SetError(error, kErrorInvalidArgument);
    return client;
  }
  HANDLE handle = CreateFileW(win32::Wide(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    win32::StoreLastError(error);
    return client;
  }
  client.impl_.reset(new Impl{handle});
  return client;
}

std::uint32_t PipeClient::Read(void* buffer, std::uint32_t size, std::uint32_t* done) {
  ClearCount(done);
  if (impl_ == nullptr) return kErrorInvalidArgument;
  DWORD count = 0;
  if (!ReadFile(impl_->handle, buffer, size, &count, nullptr)) return GetLastError();
  if (done != nullptr) *done = count;
  return 0;
}

std::uint32_t PipeClient::Write(const void* data, std::uint32_t size) {
  if (impl_ == nullptr) return kErrorInvalidArgument;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD count = 0;
    if (!WriteFile(impl_->handle, bytes, size, &count, nullptr)) return GetLastError();
    bytes += count;
    size -= count;
  }
  return 0;
}

std::uint32_t PipeClient::Peek(std::uint32_t* available) {
  if (impl_ == nullptr) {
    ClearCount(available);
    return kErrorInvalidArgument;
  }
  return PeekHandle(impl_->handle, available);
}

void PipeClient::Close() noexcept {
  if (impl_ == nullptr) return;
  CloseHandle(impl_->handle);
  impl_.reset();
}

}  // namespace platform
