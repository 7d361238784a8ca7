// The private per-user directory that holds every named object of a session
// (sockets, events, mappings) on Linux. Internal to the POSIX backend.
#pragma once

#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include <cstdint>
#include <string>

namespace platform {
namespace posix {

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

}  // namespace posix
}  // namespace platform
