// Where a session's named objects live, and the sweep of those that a
// killed process left behind.
#pragma once

#include <string>

namespace platform {

// The environment variable through which the library hands its directory of
// named objects to a player process; a player uses it when it is set.
constexpr char kRuntimeDirVariable[] = "OSTRAZQ_RUNTIME_DIR";

enum class NamedObjectKind { Event, Mapping, Pipe };

// Linux: this process's private directory of named objects (events,
// mappings, sockets), created 0700 on a memory file system on first use and
// fixed for the life of the process: $OSTRAZQ_RUNTIME_DIR when set (and only
// when it is a real directory of ours with mode 0700), else
// $XDG_RUNTIME_DIR/ostrazq, else /dev/shm/ostrazq-<uid>, else a fresh
// /dev/shm/ostrazq-<uid>-XXXXXX when that name is someone else's. Empty when
// none could be had (every named object then fails). Windows: empty, the
// kernel keeps the names. Any thread.
std::string NamedObjectDirectory();

// The file that stands for the named object `name` of `kind` (for a pipe,
// its full "\\.\pipe\..." name): "ozq-ev-NAME", "ozq-map-NAME" or the
// pipe's name in NamedObjectDirectory(), "/" (and for events and mappings
// "\") as "_", a digest where the name would be too long. Empty on Windows
// and when there is no directory.
std::string NamedObjectFile(NamedObjectKind kind, const char16_t* name);

// Removes (unlinks) every regular file and socket of ours in
// NamedObjectDirectory() whose name holds `marker` directly followed by the
// 8 upper-case hexadecimal digits of a process id that no longer runs, so
// what a killed host or player left goes with the next session. Names
// without such a pid, of live processes, or of other owners stay. A no-op
// on Windows, where names go with their last handle. Any thread.
void RemoveObjectsOfEndedProcesses(const char16_t* marker);

}  // namespace platform
