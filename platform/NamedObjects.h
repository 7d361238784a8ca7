// Where a session's named objects live, and the sweep of those that a
// killed process left behind.
#pragma once

#include <string>

namespace platform {

// The environment variable through which the library hands its directory of
// named objects to a player process; a player uses it when it is set.
constexpr char kRuntimeDirVariable[] = "OSTRAZQ_RUNTIME_DIR";

enum class NamedObjectKind { Event, Mapping, Pipe };

// Linux: this user's private directory of named objects (events, mappings,
// sockets), created on first use; empty when none could be had. Windows:
// empty, the kernel keeps the names.
std::string NamedObjectDirectory();

// The file that stands for the named object `name` of `kind` (for a pipe,
// its full "\\.\pipe\..." name); empty on Windows.
std::string NamedObjectFile(NamedObjectKind kind, const char16_t* name);

// Removes this user's named objects whose name holds `marker` directly
// followed by the 8 upper-case hexadecimal digits of a process id that no
// longer runs. A no-op on Windows, where names go with their last handle.
void RemoveObjectsOfEndedProcesses(const char16_t* marker);

}  // namespace platform
