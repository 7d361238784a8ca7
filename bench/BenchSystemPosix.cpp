// POSIX backend of BenchSystem.h (CMake picks it).
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bench/BenchSystem.h"

namespace bench {

namespace {

std::uint64_t Us(const timeval& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_usec);
}

std::string ProcDir(std::uint32_t pid) {
  return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

// The two context-switch lines of one /proc status file.
bool SwitchesOfStatus(const std::string& path, std::uint64_t* count) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      *count += std::stoull(line.substr(line.find(':') + 1));
      ++found;
    }
  }
  return found == 2;
}

// The run time of one thread, from its schedstat, in nanoseconds.
bool RunOfSchedstat(const std::string& path, std::uint64_t* ns) {
  std::ifstream in(path);
  std::uint64_t run = 0;
  if (!(in >> run)) return false;
  *ns += run;
  return true;
}

// Adds what `read` finds in `file` of each live thread of `pid`; false when
// no thread gave it (a thread that ends meanwhile takes its figure with it).
bool SumOverThreads(std::uint32_t pid, const char* file,
                    bool (*read)(const std::string& path, std::uint64_t* total), std::uint64_t* total) {
  const std::string dir = ProcDir(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (tasks == nullptr) return false;
  bool any = false;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    any = read(dir + "/" + entry->d_name + "/" + file, total) || any;
  }
  closedir(tasks);
  return any;
}

}  // namespace

std::uint64_t ProcessCpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Us(usage.ru_utime) + Us(usage.ru_stime);
}

bool OtherProcessCpuUs(std::uint32_t pid, std::uint64_t* us) {
  std::ifstream in(ProcDir(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  // The command name may hold spaces; the fields counted here follow it.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  // Fields 3..13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  if (!(fields >> utime >> stime)) return false;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return false;
  *us = (utime + stime) * 1000000u / static_cast<std::uint64_t>(ticks);
  return true;
}

bool OtherProcessRunUs(std::uint32_t pid, std::uint64_t* us) {
  std::uint64_t ns = 0;
  if (!SumOverThreads(pid, "schedstat", RunOfSchedstat, &ns)) return false;
  *us = ns / 1000;
  return true;
}

bool ContextSwitches(std::uint32_t pid, std::uint64_t* count) {
  std::uint64_t total = 0;
  const bool any = SumOverThreads(pid, "status", SwitchesOfStatus, &total);
  *count = total;
  return any;
}

std::uint64_t LastLevelCacheBytes() {
  for (int name : {_SC_LEVEL4_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
    const long size = sysconf(name);
    if (size > 0) return static_cast<std::uint64_t>(size);
  }
  return 0;
}

std::string LoadLine() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  if (!(in >> a >> b >> c)) return "";
  return "load average " + a + ", " + b + ", " + c;
}

bool HostToolsAvailable() { return true; }

}  // namespace bench
