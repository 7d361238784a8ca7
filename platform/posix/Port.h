// What one Unix system provides to the POSIX backend: the few calls that
// POSIX leaves to each system. Each port is a folder beside posix/
// (platform/linux/ today), chosen in platform/CMakeLists.txt. Internal to
// the backend.
#pragma once

#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace port {

// ---------------------------------------------------------------- sockets

// A new Unix-domain stream socket, close-on-exec, and non-blocking when
// asked; -1 with errno.
int OpenStreamSocket(bool nonBlocking);

// The next pending connection of a listening socket, close-on-exec and
// non-blocking; -1 with errno (EAGAIN: none is pending).
int AcceptNonBlocking(int listener);

// Whether the process at the other end of a connected socket runs as our
// effective user.
bool PeerIsCurrentUser(int fd);

// Whether some socket is bound at `path` right now, found without
// connecting (a probe connection would sit in a live server's accept queue
// and be taken for its client). When the system cannot tell, the name
// counts as bound.
bool SocketIsBound(const char* path);

// send() that never raises SIGPIPE (a peer that has gone is EPIPE) and,
// when dontWait, never blocks.
ssize_t SendNoSignal(int fd, const void* data, std::size_t size, bool dontWait);

// Extra poll() events that report a peer's end of a connection, or 0.
extern const short kPollPeerClosed;

// --------------------------------------------------------- shared words

// Sleeps while *word, a 32-bit word in memory shared with other processes,
// holds `seen`: at most timeoutMs, and spurious returns are allowed.
void WaitOnSharedWord(std::atomic<std::uint32_t>* word, std::uint32_t seen,
                      std::uint64_t timeoutMs);
// Wakes every process and thread sleeping on *word.
void WakeSharedWord(std::atomic<std::uint32_t>* word);

// ------------------------------------------------------------ processes

// Starts `path` with argv and envp (no PATH search) as a child that is
// killed when this process ends, however it ends, with default signal
// dispositions and an empty mask. Blocks until the child has called execve
// (a failed execve is the start's error). 0 with *pid set, or an errno value.
// Any thread.
int StartChild(const char* path, char* const* argv, char* const* envp, pid_t* pid);

// ---------------------------------------------------------- file system

// Whether `path` lies on a file system in memory (never written to a disk).
bool IsMemoryFileSystem(const char* path);

}  // namespace port
}  // namespace platform
