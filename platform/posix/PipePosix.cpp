#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/Errors.h"
#include "platform/posix/PosixUtil.h"
#include "platform/posix/Port.h"

namespace platform {

namespace {

constexpr int kBufferSize = 20480;
constexpr int kBacklog = 4;

// The socket address for a pipe name, in the private runtime directory
// (which is 0700, so no other user can put a socket of theirs under one of
// our names); 0 or an error code.
std::uint32_t SocketAddress(const char16_t* name, sockaddr_un* address) {
  std::string path;
  if (const std::uint32_t code = posix::SocketPath(name, &path)) return code;
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return 0;
}

std::uint32_t PeekSocket(int fd, std::uint32_t* available) {
  for (;;) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0) return posix::StoreErrno(nullptr);
    if (count > 0) {
      *available = static_cast<std::uint32_t>(count);
      return 0;
    }
    // Nothing buffered: tell "not yet" from "never again". The end of the
    // stream only shows once every byte before it has been read.
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) continue;  // a byte arrived in between
    if (n == 0) return kErrorBrokenPipe;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    if (errno == ECONNRESET) return kErrorBrokenPipe;
    return posix::StoreErrno(nullptr);
  }
}

std::uint32_t ReadResult(ssize_t n, std::uint32_t* done) {
  if (n > 0) {
    *done = static_cast<std::uint32_t>(n);
    return 0;
  }
  if (n == 0 || errno == ECONNRESET) return kErrorBrokenPipe;
  return posix::StoreErrno(nullptr);
}

// poll's time-out for a wait of `ms`.
int PollTimeout(std::uint32_t ms) {
  return ms > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

// ---------------------------------------------------------------- server

struct PipeServer::Impl {
  int listener = -1;
  int connection = -1;
  sockaddr_un address{};  // the bound path while listener is open

  ~Impl() {
    if (listener != -1) {
      unlink(address.sun_path);
      posix::CloseFd(listener);
    }
    posix::CloseFd(connection);
  }
};

void PipeServer::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

PipeServer PipeServer::Create(const char16_t* name, std::uint32_t* error) {
  PipeServer server;
  std::unique_ptr<Impl, ImplDeleter> impl(new Impl);
  if (const std::uint32_t code = SocketAddress(name, &impl->address)) {
    posix::SetError(error, code);
    return server;
  }
  impl->listener = port::OpenStreamSocket(true);
  if (impl->listener == -1) {
    posix::StoreErrno(error);
    return server;
  }
  const auto* address = reinterpret_cast<const sockaddr*>(&impl->address);
  int rc = bind(impl->listener, address, sizeof(impl->address));
  // Without a way to tell, the name counts as taken: connecting to find out
  // would hand a live server a bogus client.
  if (rc != 0 && errno == EADDRINUSE && !port::SocketIsBound(impl->address.sun_path)) {
    // A socket file whose server has gone: ours to replace.
    unlink(impl->address.sun_path);
    rc = bind(impl->listener, address, sizeof(impl->address));
  }
  if (rc != 0) {
    posix::StoreErrno(error);
    posix::CloseFd(impl->listener);
    return server;
  }
  if (listen(impl->listener, kBacklog) != 0) {
    posix::StoreErrno(error);
    unlink(impl->address.sun_path);
    posix::CloseFd(impl->listener);
    return server;
  }
  server.impl_ = std::move(impl);
  return server;
}

std::uint32_t PipeServer::TryAccept() {
  if (impl_ == nullptr) return kErrorInvalidArgument;
  if (impl_->connection != -1) return kErrorPipeConnected;
  for (;;) {
    const int fd = port::AcceptNonBlocking(impl_->listener);
    if (fd == -1) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        return kErrorPipeListening;
      }
      return posix::StoreErrno(nullptr);
    }
    // The 0700 directory keeps other users out already; the credential
    // check also holds where that directory could be reached some other way.
    if (!port::PeerIsCurrentUser(fd)) {
      close(fd);
      continue;  // refused; look for the next pending peer, else keep listening
    }
    const int size = kBufferSize;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    impl_->connection = fd;
    // One client per pipe: nobody else may connect after it.
    unlink(impl_->address.sun_path);
    posix::CloseFd(impl_->listener);
    return 0;
  }
}

std::uint32_t PipeServer::Peek(std::uint32_t* available) {
  std::uint32_t ignored = 0;
  if (available == nullptr) available = &ignored;
  *available = 0;
  if (impl_ == nullptr) return kErrorInvalidArgument;
  if (impl_->connection == -1) return kErrorPipeListening;
  return PeekSocket(impl_->connection, available);
}

std::uint32_t PipeServer::Read(void* buffer, std::uint32_t size, std::uint32_t* done) {
  std::uint32_t ignored = 0;
  if (done == nullptr) done = &ignored;
  *done = 0;
  if (impl_ == nullptr || (buffer == nullptr && size > 0)) return kErrorInvalidArgument;
  if (impl_->connection == -1) return kErrorPipeListening;
  if (size == 0) return 0;
  const ssize_t n = recv(impl_->connection, buffer, size, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return ReadResult(n, done);
}

std::uint32_t PipeServer::Write(const void* data, std::uint32_t size, std::uint32_t* done,
                                std::uint32_t timeoutMs) {
  std::uint32_t ignored = 0;
  if (done == nullptr) done = &ignored;
  *done = 0;
  if (impl_ == nullptr || (data == nullptr && size > 0)) return kErrorInvalidArgument;
  // As a Windows pipe that is still listening: nothing to write to yet.
  if (impl_->connection == -1) return kErrorPipeListening;
  if (size == 0) return 0;
  // A peer that has gone is an EPIPE here, never a SIGPIPE that would end
  // the host.
  ssize_t n = port::SendNoSignal(impl_->connection, data, size, true);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timeoutMs > 0) {
    pollfd entry{impl_->connection, POLLOUT, 0};
    if (poll(&entry, 1, PollTimeout(timeoutMs)) > 0) n = port::SendNoSignal(impl_->connection, data, size, true);
  }
  if (n >= 0) {
    *done = static_cast<std::uint32_t>(n);
    return 0;
  }
  // A full buffer is a write of 0 bytes, as on a non-blocking Windows pipe.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  if (errno == EPIPE || errno == ECONNRESET) return kErrorBrokenPipe;
  return posix::StoreErrno(nullptr);
}

void PipeServer::Wait(std::uint32_t timeoutMs) {
  if (impl_ == nullptr) return;
  pollfd entry{};
  entry.fd = impl_->connection != -1 ? impl_->connection : impl_->listener;
  entry.events = impl_->connection != -1 ? POLLIN | port::kPollPeerClosed : POLLIN;
  if (entry.fd == -1) return;
  poll(&entry, 1, PollTimeout(timeoutMs));  // EINTR: an early return, which the caller allows
}


// ---------------------------------------------------------------- client

struct PipeClient::Impl {
  int fd = -1;
  ~Impl() { posix::CloseFd(fd); }
};

void PipeClient::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

PipeClient PipeClient::Connect(const char16_t* name, std::uint32_t* error) {
  PipeClient client;
  sockaddr_un address{};
  if (const std::uint32_t code = SocketAddress(name, &address)) {
    posix::SetError(error, code);
    return client;
  }
  int fd = port::OpenStreamSocket(false);
  if (fd == -1) {
    posix::StoreErrno(error);
    return client;
  }
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    posix::StoreErrno(error);
    posix::CloseFd(fd);
    return client;
  }
  // A server of another user (one that could reach our directory some
  // other way) is not ours to talk to.
  if (!port::PeerIsCurrentUser(fd)) {
    posix::SetError(error, EACCES);
    posix::CloseFd(fd);
    return client;
  }
  client.impl_.reset(new Impl{fd});
  return client;
}

std::uint32_t PipeClient::Read(void* buffer, std::uint32_t size, std::uint32_t* done) {
  std::uint32_t ignored = 0;
  if (done == nullptr) done = &ignored;
  *done = 0;
  if (impl_ == nullptr || (buffer == nullptr && size > 0)) return kErrorInvalidArgument;
  if (size == 0) return 0;
  ssize_t n;
  do {
    n = recv(impl_->fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return ReadResult(n, done);
}

std::uint32_t PipeClient::Write(const void* data, std::uint32_t size) {
  if (impl_ == nullptr || (data == nullptr && size > 0)) return kErrorInvalidArgument;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = port::SendNoSignal(impl_->fd, p, size, false);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == ECONNRESET) return kErrorBrokenPipe;
      return posix::StoreErrno(nullptr);
    }
    p += n;
    size -= static_cast<std::uint32_t>(n);
  }
  return 0;
}

std::uint32_t PipeClient::Peek(std::uint32_t* available) {
  std::uint32_t ignored = 0;
  if (available == nullptr) available = &ignored;
  *available = 0;
  if (impl_ == nullptr) return kErrorInvalidArgument;
  return PeekSocket(impl_->fd, available);
}

void PipeClient::Wait(std::uint32_t timeoutMs) {
  if (impl_ == nullptr) return;
  pollfd entry{impl_->fd, static_cast<short>(POLLIN | port::kPollPeerClosed), 0};
  poll(&entry, 1, PollTimeout(timeoutMs));
}


}  // namespace platform
