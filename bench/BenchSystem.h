// What the end-to-end benchmark asks of the system beyond the library's seam:
// CPU time, context switches, cache size, load. One backend per system,
// picked by CMake; figures a system cannot give come back as false.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// User + system CPU time of this process, in microseconds.
std::uint64_t ProcessCpuUs();

// User + system CPU time of another process (all its threads). Linux only.
bool OtherProcessCpuUs(std::uint32_t pid, std::uint64_t* us);
// The time its live threads have run, to the nanosecond where the figure
// above counts in clock ticks (10 ms): for a short start-up. Linux only.
bool OtherProcessRunUs(std::uint32_t pid, std::uint64_t* us);

// Voluntary + involuntary context switches of every thread of a process now
// running (0: this process). Linux only.
bool ContextSwitches(std::uint32_t pid, std::uint64_t* count);

// Size of the last-level data cache in bytes; 0 when unknown.
std::uint64_t LastLevelCacheBytes();

// One line on the machine's load (uptime's load averages), or "".
std::string LoadLine();

// True where the host tools of the comparisons (a shell, ffmpeg, GStreamer)
// can be run: Linux natively, not a Windows build under Wine.
bool HostToolsAvailable();

}  // namespace bench
