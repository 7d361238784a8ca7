/*
 * Named objects live in the kernel here, not in files, so paths come back empty and clean-up does
 * nothing.
 */
#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/NamedObjects.h"

namespace platform {

std::string NamedObjectDirectory() { return std::string(); }

std::string NamedObjectFile(NamedObjectKind, const char16_t*) { return std::string(); }

void RemoveObjectsOfEndedProcesses(const char16_t*) {}

}  // namespace platform
