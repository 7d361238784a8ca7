// Win32 backend of BenchSystem.h (CMake picks it).
#include <windows.h>

#include <vector>

#include "bench/BenchSystem.h"

namespace bench {

namespace {

// The halves are joined through ULARGE_INTEGER because a FILETIME need not have the alignment of a
// 64-bit integer; 25,000,000 units give 2,500,000 us.
std::uint64_t Us(const FILETIME& t) {
  ULARGE_INTEGER value;
  value.LowPart = t.dwLowDateTime;
  value.HighPart = t.dwHighDateTime;
  return value.QuadPart / 10;  // 100 ns units
}

}  // namespace

std::uint64_t ProcessCpuUs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return Us(kernel) + Us(user);
}

bool OtherProcessCpuUs(std::uint32_t, std::uint64_t*) { return false; }

bool OtherProcessRunUs(std::uint32_t, std::uint64_t*) { return false; }

bool ContextSwitches(std::uint32_t, std::uint64_t*) { return false; }

std::uint64_t LastLevelCacheBytes() {
  DWORD bytes = 0;
  // Without a buffer the call fails but sets `bytes` to the size needed, which sizes the vector
  // for the second call.
  GetLogicalProcessorInformation(nullptr, &bytes);
  if (bytes == 0) return 0;
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  if (!GetLogicalProcessorInformation(info.data(), &bytes)) return 0;
  std::uint64_t best = 0;
  BYTE level = 0;
  for (const auto& item : info) {
    if (item.Relationship != RelationCache || item.Cache.Type == CacheInstruction) continue;
    // A higher level replaces a lower one whatever the order of the entries. At equal levels the
    // later entry wins, so the result is the size of one cache, not a sum.
    if (item.Cache.Level >= level) {
      level = item.Cache.Level;
      best = item.Cache.Size;
    }
  }
  return best;
}

std::string LoadLine() { return ""; }

// Under Wine the comparisons' tools are Linux programs out of reach.
bool HostToolsAvailable() { return false; }

}  // namespace bench
