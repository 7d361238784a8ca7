// Small helpers shared by the POSIX backend files.
#pragma once

#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include <cstdint>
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

// A seam string (may be null) as UTF-8.
std::string Utf8(const char16_t* text);

// 32 hex digits standing for `text`, for names too long for the system.
std::string HexDigest(const std::string& text);

// Named objects as files in the runtime directory (RuntimeDirectory.h):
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
