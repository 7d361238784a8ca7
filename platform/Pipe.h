// Named pipes: the library is always the server, the peer process the client.
//
// Names have the Windows form "\\.\pipe\<name>". On POSIX each pipe is a
// Unix-domain stream socket in a private per-user directory, named after the
// part that follows "\\.\pipe\".
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// The server end of one named pipe: duplex, byte stream, non-blocking, local
// clients of the current user only. Move-only; a default-constructed or
// closed owner is null and every operation on it fails with
// kErrorInvalidArgument.
class PipeServer {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  // Creates the pipe: at most 10 instances, 20480-byte buffers, and it must
  // be the first instance of that name (a name that exists already is a
  // failed creation). Returns a null owner and sets *error on failure.
  static PipeServer Create(const char16_t* name, std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // Never waits. 0 or kErrorPipeConnected: a client is connected.
  // kErrorPipeListening: no client yet, call again later. Anything else is an
  // error (kErrorNoData: a client came and has left; its bytes stay readable).
  std::uint32_t TryAccept();

  // Bytes that can be read without waiting. With none left and the peer gone
  // it fails with kErrorBrokenPipe, so every byte the peer wrote is read
  // before the end is seen.
  std::uint32_t Peek(std::uint32_t* available);

  // Never waits; *done is the count moved, which may be 0 or fewer than asked.
  std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t* done);
  // Waits at most timeoutMs for room in a full pipe; *done is the count
  // moved, which may be 0 or fewer than asked.
  std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t* done,
                      std::uint32_t timeoutMs = 0);

  // Waits at most timeoutMs: before a client, until one may be accepted;
  // after, until Peek finds bytes or the end of the connection. Returns at
  // once when that is so already, and may return early; the caller asks
  // again. Safe beside a write on another thread.
  void Wait(std::uint32_t timeoutMs);

  void Close() noexcept { impl_.reset(); }

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

// The client end of a named pipe, as a peer process opens it. Reads and
// writes block; Peek does not.
class PipeClient {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  // Connects to an existing pipe; fails at once when there is none.
  static PipeClient Connect(const char16_t* name, std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // Blocks until at least one byte is there; *done 0 with kErrorBrokenPipe
  // when the server has gone.
  std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t* done);
  // Blocks until every byte is written or the pipe fails.
  std::uint32_t Write(const void* data, std::uint32_t size);
  // Bytes that can be read without waiting; kErrorBrokenPipe as for the server.
  std::uint32_t Peek(std::uint32_t* available);
  // Waits at most timeoutMs until Peek finds bytes or the end of the pipe;
  // may return early. Safe beside a write on another thread.
  void Wait(std::uint32_t timeoutMs);

  void Close() noexcept { impl_.reset(); }

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace platform
