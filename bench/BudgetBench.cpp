// What one player costs when a host runs many: N players of one host play
// the same real clip (H.264 + AAC) through the reference player, with the
// sound going to SDL's dummy driver, and GStreamer does the same work in one
// process in the same run (N branches: demux, decode, convert to BGRA, AAC
// decode, paced to real time, sinks that discard).
//
// Per case: frames per second per player, memory per player (host RSS plus
// the players' PSS, over N; GStreamer: its PSS over N), CPU per media
// second, open -> first frame and Stop+Release -> the callback's Release
// (median and maximum), and what was left behind (processes, named objects).
//
//   budget_bench                         1, 4, 16, 64 at 640x360 and 16 at 1080p
//   budget_bench --players 1,16 --hd 0   a choice of cases
//   budget_bench --short                 1 and 2 players of a 3 s clip: shows that it runs
//   budget_bench --rounds 3              each case three times, ours and GStreamer's in turn
//
// Linux only: it reads /proc and runs ffmpeg and gst-launch-1.0.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OstraZQPlayer.h"
#include "bench/BenchSystem.h"
#include "bench/BenchTools.h"
#include "platform/DynamicLibrary.h"
#include "platform/Thread.h"

extern char** environ;

namespace {

using Factory = VESTRAL_ZQ::OstraZQPlayer* (*)(OstraZQPlayerCallback*);

using bench::BesideUs;
using bench::Fixed;
using bench::NowUs;
using bench::Run;
using bench::Say;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// A "kB" line of a /proc file (VmRSS of status, Pss of smaps_rollup), in bytes.
std::uint64_t ProcKb(const std::string& path, const char* key) {
  std::ifstream in(path);
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
      return std::strtoull(line.c_str() + n + 1, nullptr, 10) * 1024;
  }
  return 0;
}

std::uint64_t Pss(std::uint32_t pid) { return ProcKb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss"); }

std::uint64_t SelfRss() { return ProcKb("/proc/self/status", "VmRSS"); }

// Threads of a process now running.
int Threads(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// True while the process runs (a zombie has ended).
bool Running(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Processes whose parent is this one and that have not been reaped.
std::vector<std::uint32_t> Children() {
  std::vector<std::uint32_t> pids;
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state, parent;
    if (fields >> state >> parent && parent == self)
      pids.push_back(static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10)));
  }
  closedir(proc);
  return pids;
}

// Named objects in the runtime directory that carry this host's pid (the
// IPC names begin with it in hexadecimal).
int NamesOfThisHost() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::vector<std::string> dirs;
  if (dir != nullptr) dirs.push_back(std::string(dir) + "/ostrazq");
  dirs.push_back("/dev/shm/ostrazq-" + std::to_string(getuid()));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(getpid()));
  int count = 0;
  for (const std::string& d : dirs) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(d, error))
      if (entry.path().filename().string().find(hex) != std::string::npos) ++count;
  }
  return count;
}

// ---------------------------------------------------------------- the host

// One player's callback. The callbacks run on the library's worker thread;
// the benchmark reads under `lock`.
class Host final : public OstraZQPlayerCallback {
 public:
  void OnVideoFrame(int32_t, int32_t, const unsigned char*) override {
    const std::uint64_t now = NowUs();
    std::lock_guard<std::mutex> guard(lock);
    if (frames++ == 0) {
      firstUs = now;
      if (pid != 0) bench::OtherProcessRunUs(pid, &firstCpuUs);
      changed.notify_all();
    }
  }
  void OnTextEvent(const char* raw) override {
    const std::string text = raw != nullptr ? raw : "";
    if (text.find("\"event\":\"opened\"") == std::string::npos) return;
    const std::size_t at = text.find("\"pid\":");
    std::lock_guard<std::mutex> guard(lock);
    if (at != std::string::npos) pid = static_cast<std::uint32_t>(std::strtoul(text.c_str() + at + 6, nullptr, 10));
  }
  void OnStatus(int32_t code) override {
    std::lock_guard<std::mutex> guard(lock);
    if (status == 0) status = code;
  }
  void Release() override {
    const std::uint64_t now = NowUs();
    {
      std::lock_guard<std::mutex> guard(lock);
      releasedUs = now;
    }
    changed.notify_all();
  }

  bool WaitFor(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
  }

  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t frames = 0, firstUs = 0, releasedUs = 0;
  std::uint64_t firstCpuUs = 0;  // the player's CPU time at its first frame
  std::uint32_t pid = 0;
  int status = 0;
};

// ---------------------------------------------------------------- the cases

struct Clip {
  std::string path;
  int width = 0, height = 0;
  double seconds = 0;
};

struct Figures {
  bool ok = false;
  std::string note;
  double fpsMin = 0, fpsMedian = 0;
  double hostRss = 0, playersPss = 0, perPlayer = 0;  // bytes
  double cpuPerMediaSecond = 0;                       // % of a core
  int threads = 0;                                    // of one player
  std::vector<double> firstMs, firstCpuMs, releaseMs, goneMs;
  std::size_t left = 0;
  int names = 0;
};

// The window over which rates are taken: from a moment after the last
// first frame to a moment before the earliest player reaches the clip's end.
struct Window {
  double startS, lengthS;
};

Window WindowFor(const Clip& clip) {
  return clip.seconds >= 8 ? Window{1.0, clip.seconds - 4.0} : Window{0.5, clip.seconds - 1.5};
}

Figures RunOurs(Factory create, const Clip& clip, int n) {
  Figures f;
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<VESTRAL_ZQ::OstraZQPlayer*> players;
  std::vector<std::uint64_t> openedUs;
  for (int i = 0; i < n; ++i) {
    hosts.push_back(std::make_unique<Host>());
    players.push_back(create(hosts.back().get()));
    if (players.back() == nullptr) {
      f.note = "the library would not create a player";
      return f;
    }
  }
  for (int i = 0; i < n; ++i) {
    openedUs.push_back(NowUs());
    players[i]->PlayVideoUrl(clip.path.c_str());
  }
  bool all = true;
  for (auto& h : hosts) all = h->WaitFor([&] { return h->frames > 0; }, 20000) && all;
  const std::uint64_t allFirst = NowUs();
  const Window w = WindowFor(clip);
  auto snapshot = [&](std::vector<std::uint64_t>& frames, std::uint64_t& cpu) {
    cpu = bench::ProcessCpuUs();
    frames.clear();
    for (auto& h : hosts) {
      std::lock_guard<std::mutex> guard(h->lock);
      frames.push_back(h->frames);
      std::uint64_t us = 0;
      if (h->pid != 0 && bench::OtherProcessCpuUs(h->pid, &us)) cpu += us;
    }
  };
  std::vector<std::uint64_t> frames0, frames1;
  std::uint64_t cpu0 = 0, cpu1 = 0;
  platform::SleepMs(static_cast<std::uint32_t>(w.startS * 1000));
  const std::uint64_t t0 = NowUs();
  snapshot(frames0, cpu0);
  platform::SleepMs(static_cast<std::uint32_t>(w.lengthS * 500));
  f.hostRss = static_cast<double>(SelfRss());
  for (auto& h : hosts) {
    std::lock_guard<std::mutex> guard(h->lock);
    if (h->pid == 0) continue;
    f.playersPss += static_cast<double>(Pss(h->pid));
    if (f.threads == 0) f.threads = Threads(h->pid);
  }
  platform::SleepMs(static_cast<std::uint32_t>(w.lengthS * 500));
  const std::uint64_t t1 = NowUs();
  snapshot(frames1, cpu1);
  const double seconds = static_cast<double>(t1 - t0) / 1e6;
  std::vector<double> fps;
  for (int i = 0; i < n; ++i) fps.push_back(static_cast<double>(frames1[i] - frames0[i]) / seconds);
  f.fpsMin = Min(fps);
  f.fpsMedian = Median(fps);
  f.perPlayer = (f.hostRss + f.playersPss) / n;
  f.cpuPerMediaSecond = static_cast<double>(cpu1 - cpu0) / 1e4 / seconds / n;
  for (int i = 0; i < n; ++i) {
    std::lock_guard<std::mutex> guard(hosts[i]->lock);
    if (hosts[i]->firstUs != 0) f.firstMs.push_back(static_cast<double>(hosts[i]->firstUs - openedUs[i]) / 1000);
    if (hosts[i]->firstCpuUs != 0) f.firstCpuMs.push_back(static_cast<double>(hosts[i]->firstCpuUs) / 1000);
  }
  (void)allFirst;

  std::vector<std::uint64_t> stoppedUs;
  for (int i = 0; i < n; ++i) {
    stoppedUs.push_back(NowUs());
    players[i]->Stop();
    players[i]->Release();
  }
  // Each player process's end, from its Stop, seen by polling.
  std::vector<std::uint32_t> pids;
  for (auto& h : hosts) {
    std::lock_guard<std::mutex> guard(h->lock);
    pids.push_back(h->pid);
  }
  std::vector<std::uint64_t> goneUs(n, 0);
  for (bool any = true; any && NowUs() < stoppedUs.back() + 7000000;) {
    any = false;
    for (int i = 0; i < n; ++i) {
      if (goneUs[i] != 0 || pids[i] == 0) continue;
      if (Running(pids[i])) any = true;
      else goneUs[i] = NowUs();
    }
    if (any) platform::SleepMs(1);
  }
  for (int i = 0; i < n; ++i)
    if (goneUs[i] != 0) f.goneMs.push_back(static_cast<double>(goneUs[i] - stoppedUs[i]) / 1000);
  bool released = true;
  for (int i = 0; i < n; ++i) {
    Host& h = *hosts[i];
    if (!h.WaitFor([&] { return h.releasedUs != 0; }, 15000)) {
      released = false;
      hosts[i].release();  // its worker may still call it
      continue;
    }
    f.releaseMs.push_back(static_cast<double>(h.releasedUs - stoppedUs[i]) / 1000);
  }
  // Player processes get the library's bound to leave; anything past it is
  // left behind.
  const std::uint64_t deadline = NowUs() + 7000000;
  while (!Children().empty() && NowUs() < deadline) platform::SleepMs(20);
  f.left = Children().size();
  f.names = NamesOfThisHost();
  f.ok = all && released;
  if (!all) f.note = "not every player showed a frame";
  if (!released) f.note += std::string(f.note.empty() ? "" : "; ") + "not every player was released";
  return f;
}

// N branches of one pipeline, each doing what one reference player does.
std::string GstPipeline(const std::string& clip, int n) {
  std::string p;
  for (int i = 0; i < n; ++i) {
    const std::string d = "d" + std::to_string(i);
    p += " filesrc location=\"" + clip + "\" ! qtdemux name=" + d + " " + d +
         ".video_0 ! queue ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=BGRA ! "
         "fakesink sync=true " +
         d + ".audio_0 ! queue ! aacparse ! avdec_aac ! audioconvert ! audioresample ! fakesink sync=true";
  }
  return p;
}

bool GstAvailable() {
  return Run("gst-inspect-1.0 avdec_h264 >/dev/null 2>&1 && gst-inspect-1.0 qtdemux >/dev/null 2>&1");
}

Figures RunGst(const Clip& clip, int n) {
  Figures f;
  const std::string pipeline = "exec gst-launch-1.0 -q" + GstPipeline(clip.path, n) + " >/dev/null 2>&1";
  const char* argv[] = {"/bin/sh", "-c", pipeline.c_str(), nullptr};
  pid_t pid = 0;
  const std::uint64_t started = NowUs();
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    f.note = "cannot start gst-launch-1.0";
    return f;
  }
  const Window w = WindowFor(clip);
  // Its start-up (the pipeline's preroll) is left out like ours.
  platform::SleepMs(static_cast<std::uint32_t>((w.startS + 0.5) * 1000));
  std::uint64_t cpu0 = 0, cpu1 = 0;
  const bool running = bench::OtherProcessCpuUs(static_cast<std::uint32_t>(pid), &cpu0);
  const std::uint64_t t0 = NowUs();
  platform::SleepMs(static_cast<std::uint32_t>(w.lengthS * 500));
  f.playersPss = static_cast<double>(Pss(static_cast<std::uint32_t>(pid)));
  f.threads = Threads(static_cast<std::uint32_t>(pid));
  platform::SleepMs(static_cast<std::uint32_t>(w.lengthS * 500));
  const bool still = bench::OtherProcessCpuUs(static_cast<std::uint32_t>(pid), &cpu1);
  const std::uint64_t t1 = NowUs();
  int status = 0;
  waitpid(pid, &status, 0);
  const double wall = static_cast<double>(NowUs() - started) / 1e6;
  f.ok = running && still && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!f.ok) f.note = "gst-launch-1.0 failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  f.perPlayer = f.playersPss / n;
  f.cpuPerMediaSecond = static_cast<double>(cpu1 - cpu0) / 1e4 / (static_cast<double>(t1 - t0) / 1e6) / n;
  // Paced: the whole clip takes about its own length.
  f.note += (f.note.empty() ? "" : "; ") + Fixed(wall, 1) + " s for the " + Fixed(clip.seconds, 0) + " s clip";
  return f;
}

std::string Mb(double bytes) { return Fixed(bytes / 1048576.0, 0) + " MB"; }

std::string MedMax(const std::vector<double>& ms) {
  return Fixed(Median(ms), 0) + " / " + Fixed(Max(ms), 0) + " ms";
}

// Rounds of one case as one: the players of every round together for the
// times, the lowest fps, the median round for memory and CPU.
Figures Combine(const std::vector<Figures>& rounds) {
  if (rounds.size() == 1) return rounds.front();
  Figures f;
  f.ok = true;
  std::vector<double> fpsMin, fpsMedian, hostRss, playersPss, perPlayer, cpu;
  for (const Figures& r : rounds) {
    f.ok = f.ok && r.ok;
    if (!r.note.empty() && f.note.find(r.note) == std::string::npos) f.note += (f.note.empty() ? "" : "; ") + r.note;
    fpsMin.push_back(r.fpsMin);
    fpsMedian.push_back(r.fpsMedian);
    hostRss.push_back(r.hostRss);
    playersPss.push_back(r.playersPss);
    perPlayer.push_back(r.perPlayer);
    cpu.push_back(r.cpuPerMediaSecond);
    f.threads = std::max(f.threads, r.threads);
    for (auto [to, from] : {std::pair{&f.firstMs, &r.firstMs}, std::pair{&f.firstCpuMs, &r.firstCpuMs},
                            std::pair{&f.releaseMs, &r.releaseMs}, std::pair{&f.goneMs, &r.goneMs}})
      to->insert(to->end(), from->begin(), from->end());
    f.left += r.left;
    f.names += r.names;
  }
  f.fpsMin = Min(fpsMin);
  f.fpsMedian = Median(fpsMedian);
  f.hostRss = Median(hostRss);
  f.playersPss = Median(playersPss);
  f.perPlayer = Median(perPlayer);
  f.cpuPerMediaSecond = Median(cpu);
  return f;
}

struct Line {
  std::string label;
  Figures ours, gst;
  bool haveGst = false;
  // Ours over GStreamer's, each round's pair taken together (they ran back
  // to back, in the same state of the machine).
  std::vector<double> cpuRatios;
};

void PrintTable(const std::vector<Line>& lines) {
  Say("");
  Say("| players | fps per player, lowest (median) | memory per player: host RSS + players' PSS, / N | "
      "GStreamer per stream | CPU per media second | GStreamer | first frame med / max | "
      "a player's CPU to its first frame, med | "
      "Stop+Release -> Release med / max | Stop -> player process ended med / max | threads of a player (GStreamer's) | left behind |");
  Say("|---|---|---|---|---|---|---|---|---|---|---|---|");
  for (const Line& l : lines) {
    const Figures& o = l.ours;
    const Figures& g = l.gst;
    std::string memRatio, cpuRatio;
    if (l.haveGst && g.perPlayer > 0) memRatio = " (" + Fixed(o.perPlayer / g.perPlayer, 2) + ")";
    if (!l.cpuRatios.empty()) cpuRatio = " (" + Fixed(Median(l.cpuRatios), 2) + ")";
    Say("| " + l.label + " | " + Fixed(o.fpsMin, 1) + " (" + Fixed(o.fpsMedian, 1) + ") | " + Mb(o.perPlayer) +
        memRatio + ": " + Mb(o.hostRss) + " + " + Mb(o.playersPss) + " | " + (l.haveGst ? Mb(g.perPlayer) : "-") +
        " | " + Fixed(o.cpuPerMediaSecond, 1) + " %" + cpuRatio + " | " +
        (l.haveGst ? Fixed(g.cpuPerMediaSecond, 1) + " %" : "-") + " | " + MedMax(o.firstMs) + " | " +
        Fixed(Median(o.firstCpuMs), 1) + " ms | " + MedMax(o.releaseMs) + " | " + MedMax(o.goneMs) + " | " + std::to_string(o.threads) + (l.haveGst ? " (" + std::to_string(g.threads) + ")" : "") +
        " | " + std::to_string(o.left) + " processes, " + std::to_string(o.names) + " names |");
  }
  for (const Line& l : lines) {
    if (l.cpuRatios.size() < 2) continue;
    std::string each;
    for (double r : l.cpuRatios) each += (each.empty() ? "" : ", ") + Fixed(r, 2);
    Say(l.label + ": CPU per media second over GStreamer's, round by round: " + each + " (median " +
        Fixed(Median(l.cpuRatios), 2) + ")");
  }
}

std::vector<int> ParseCounts(const std::string& text) {
  std::vector<int> counts;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, gst = true;
  std::vector<int> counts = {1, 4, 16, 64};
  int hd = 16;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--short") quick = true;
    else if (a == "--no-gst") gst = false;
    else if (a == "--players" && i + 1 < argc) counts = ParseCounts(argv[++i]);
    else if (a == "--hd" && i + 1 < argc) hd = std::atoi(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else {
      std::printf("usage: budget_bench [--short] [--players N,N,...] [--hd N] [--no-gst] [--rounds N]\n");
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (quick) {
    counts = {1, 2};
    hd = 0;
  }
  std::uint32_t error = 0;
  platform::DynamicLibrary library =
      platform::DynamicLibrary::Load(BesideUs(OZQ_BUDGET_REFERENCE_LIBRARY).c_str(), &error);
  const auto create = library ? reinterpret_cast<Factory>(library.Symbol("CreateOstraZQPlayer")) : nullptr;
  if (create == nullptr) {
    Say(std::string("cannot load the library beside the reference player: ") + OZQ_BUDGET_REFERENCE_LIBRARY);
    return 2;
  }
  // The players inherit it: sound is decoded, converted and paced, then
  // dropped by the driver.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  char dirTemplate[] = "/tmp/ozq-budget-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 2;
  const std::string dir = dirTemplate;
  const double seconds = quick ? 3 : 10;
  auto make = [&](int width, int height) {
    Clip c{dir + "/clip" + std::to_string(height) + ".mp4", width, height, seconds};
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t " + Fixed(seconds, 0) +
             " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 '" + c.path + "'"))
      c.path.clear();
    return c;
  };
  const Clip small = make(640, 360);
  if (small.path.empty()) {
    Say("cannot make the clip with ffmpeg");
    return 2;
  }
  const Clip large = hd > 0 ? make(1920, 1080) : Clip();
  gst = gst && GstAvailable();
  Say("budget_bench: " + std::to_string(std::thread::hardware_concurrency()) + " cores, " + bench::LoadLine() +
      (gst ? "" : "; GStreamer (gst-launch-1.0 with avdec_h264): not there, skipped"));

  std::vector<Line> lines;
  auto runCase = [&](const Clip& clip, int n, const std::string& label) {
    Line l;
    l.label = label;
    std::vector<Figures> ours, theirs;
    for (int round = 1; round <= rounds; ++round) {
      const std::string which = rounds > 1 ? " (round " + std::to_string(round) + ")" : "";
      Say("== " + label + which + ": ours");
      ours.push_back(RunOurs(create, clip, n));
      if (!ours.back().note.empty()) Say("  " + ours.back().note);
      if (gst) {
        Say("== " + label + which + ": GStreamer");
        theirs.push_back(RunGst(clip, n));
        Say("  " + theirs.back().note);
        if (theirs.back().ok && theirs.back().cpuPerMediaSecond > 0)
          l.cpuRatios.push_back(ours.back().cpuPerMediaSecond / theirs.back().cpuPerMediaSecond);
      }
      Say("  " + bench::LoadLine());
    }
    l.ours = Combine(ours);
    if (gst) {
      l.gst = Combine(theirs);
      l.haveGst = l.gst.ok;
    }
    lines.push_back(l);
  };
  for (int n : counts) runCase(small, n, std::to_string(n) + " x 640x360");
  if (hd > 0 && !large.path.empty()) runCase(large, hd, std::to_string(hd) + " x 1920x1080");

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  PrintTable(lines);
  Say("after the run: " + bench::LoadLine());
  bool ok = true;
  for (const Line& l : lines) ok = ok && l.ours.ok;
  return ok ? 0 : 1;
}
