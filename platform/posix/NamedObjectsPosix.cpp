#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/NamedObjects.h"

#include "platform/posix/PosixUtil.h"

namespace platform {

// Placeholder until the private runtime directory lands: events and
// mappings are shared-memory names.
std::string NamedObjectDirectory() { return "/dev/shm"; }

std::string NamedObjectFile(NamedObjectKind kind, const char16_t* name) {
  switch (kind) {
    case NamedObjectKind::Event:
      return "/dev/shm" + posix::SharedMemoryName("/ozq-ev-", name);
    case NamedObjectKind::Mapping:
      return "/dev/shm" + posix::SharedMemoryName("/ozq-map-", name);
    case NamedObjectKind::Pipe:
      break;
  }
  return std::string();
}

void RemoveObjectsOfEndedProcesses(const char16_t*) {}

}  // namespace platform
