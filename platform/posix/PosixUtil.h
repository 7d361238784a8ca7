// Small helpers shared by the POSIX backend files.
#pragma once

#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include <pthread.h>

#include <cstdint>
#include <new>
#include <string>

namespace platform {
namespace posix {

// Stores code in *error when the caller asked for it.
inline void SetError(std::uint32_t* error, std::uint32_t code) noexcept {
  if (error != nullptr) *error = code;
}

// errno into *error as the failure code of the call just made; never 0, so a
// caller that tests the code for failure cannot be misled.
std::uint32_t StoreErrno(std::uint32_t* error) noexcept;

// Closes fd unless it is -1, then sets it to -1. EINTR is not retried: on
// Linux the descriptor is released either way.
void CloseFd(int& fd) noexcept;

// This process's one T, made on the first call and never destroyed (its
// threads may run while the process exits); null when out of memory. A
// forked child gets a fresh T: the parent's threads do not exist there, and
// the waits they left in T's condition variables would swallow the child's
// wake-ups.
template <typename T>
T* OfThisProcess() {
  static T* current = nullptr;
  static const bool ready = [] {
    current = new (std::nothrow) T;
    pthread_atfork(nullptr, nullptr, [] { current = new (std::nothrow) T; });
    return true;
  }();
  (void)ready;
  return current;
}

// A seam string (may be null) as UTF-8.
std::string Utf8(const char16_t* text);

// 32 hex digits standing for `text`, for names too long for the system.
std::string HexDigest(const std::string& text);

// ------------------------------------------------------------------------
// The private per-user directory that holds every named object of a session
// (sockets, events, mappings) on Linux (RuntimeDirectory.cpp).

// This process's runtime directory, resolved on the first call (any thread)
// and then fixed. In order:
//  - $OSTRAZQ_RUNTIME_DIR when set (not empty): used only when it is an
//    absolute path to a real directory (no symlink) owned by us with mode
//    exactly 0700; otherwise there is none, so that a player never looks
//    anywhere else than where its host put the objects;
//  - $XDG_RUNTIME_DIR/ostrazq, when $XDG_RUNTIME_DIR is absolute, a real
//    directory of ours on tmpfs or ramfs;
//  - /dev/shm/ostrazq-<uid>;
//  - a fresh mkdtemp directory /dev/shm/ostrazq-<uid>-XXXXXX when that name
//    is held by someone else, is not a directory or a symlink, or has a mode
//    that is not ours to fix.
// Each candidate is created 0700 when missing and used only when lstat shows
// a directory owned by us with mode 0700. Never on a disk.
// Returns 0 and sets *path, or an errno code (the same on every call).
std::uint32_t RuntimeDirectory(std::string* path);

// Opens the runtime directory for the *at calls (O_DIRECTORY, O_NOFOLLOW,
// close-on-exec) and checks again that it is ours and 0700. -1 with *error.
int OpenRuntimeDirectory(std::uint32_t* error);

// The file name prefixes of the two kinds of named object. A peer that
// follows the layout finds the objects under these names.
constexpr char kEventPrefix[] = "ozq-ev-";
constexpr char kMappingPrefix[] = "ozq-map-";

// The file name in the runtime directory of a kernel-object name of one kind:
// prefix + the name in UTF-8 with "/" and "\" as "_", or prefix + a digest
// of the name when that would exceed NAME_MAX.
std::string ObjectFileName(const char* prefix, const char16_t* name);

// The socket path of a pipe name ("\\.\pipe\..." prefix optional): the name
// with "/" as "_" in the runtime directory, or a digest of it where the path
// would not fit sockaddr_un. 0 or an errno code.
std::uint32_t SocketPath(const char16_t* pipeName, std::string* path);

// Named objects as files in the runtime directory:
// `prefix` is the kind's prefix (kEventPrefix, kMappingPrefix), the file name
// is ObjectFileName(prefix, name). Create makes a new regular file of `size`
// zero bytes, mode 0600, and fails (EEXIST) when anything holds the name;
// Open opens an existing one and fails (EACCES) unless it is a regular file
// owned by us without group or other bits (a symlink fails with ELOOP, a
// FIFO at once). Both give a close-on-exec read-write descriptor, or -1 with
// *error set. Any thread.
int CreateObjectFile(const char* prefix, const char16_t* name, std::uint64_t size,
                     std::uint32_t* error);
int OpenObjectFile(const char* prefix, const char16_t* name, std::uint32_t* error);
void RemoveObjectFile(const char* prefix, const char16_t* name) noexcept;

// Whether a process of this pid may still exist (any answer but ESRCH
// counts, as another user's process does). pid <= 0 never: kill() would
// address process groups.
bool ProcessExists(std::int32_t pid) noexcept;

// CLOCK_MONOTONIC in milliseconds.
std::uint64_t MonotonicNowMs() noexcept;

// The file name the loader was given for the image that holds `address`, as
// given (it may be relative); empty when there is none.
std::string LoadedFileName(const void* address);

}  // namespace posix
}  // namespace platform
