// Linux only: the helper that acts with plain system calls, as whatever
// user it runs as (the tests start it under other uids through setpriv, at
// times with CAP_DAC_OVERRIDE so that a 0700 directory of ours does not
// stop it). Each argument is one step, run in order; the exit code names
// the step that failed (seam::ExitCode), or:
//   connect:<socket path>   0: the server closed the connection (refused);
//                           3: still open after 5 s (accepted); 2: no
//                           socket there; 4: connect failed
//   plant:<kind>:<path>     kind: file, socket (bound and listening while we
//                           live), fifo, dir, symlink (to <path>.target, a
//                           file made 0666 here), dirlink (to <path>.target,
//                           a 0700 directory), groupfile (mode 0640),
//                           mode700dir, mode755dir
//   shrink:<path>:<bytes>   truncates a file (a peer shrinking its mapping)
//   fault:<earlier>         the SIGBUS chain; earlier is siginfo, plain (a
//                           handler installed before ours that must still
//                           get the faults that are not ours) or none (the
//                           process must die of an unguarded fault)
//   dir:<expected>          NamedObjectDirectory() is <expected>, or starts
//                           with it when <expected> ends in "-"; "dir:"
//                           expects none
//   session:<name>          a pipe, a mapping and an event of that name
//                           work within this process
//   memfs:<path>            whether <path> is on tmpfs or ramfs (0 or 1)
//   sleep:<ms>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SeamPeerProtocol.h"
#include "platform/Event.h"
#include "platform/Mapping.h"
#include "platform/NamedObjects.h"
#include "platform/Pipe.h"
#include "platform/Thread.h"
#include "platform/posix/FaultGuard.h"

namespace {

int Connect(const std::string& path) {
  struct stat st{};
  if (path.size() >= sizeof(sockaddr_un::sun_path) || stat(path.c_str(), &st) != 0 ||
      !S_ISSOCK(st.st_mode)) {
    return 2;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 4;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return 3;
  char byte;
  return recv(fd, &byte, 1, 0) <= 0 ? 0 : 3;
}

// Files and directories are made whole under another name and then renamed
// into place, so that a test that waits for `path` never sees one half made.
int Plant(const std::string& kind, const std::string& path) {
  const std::string part = path + ".part";
  if (kind == "file" || kind == "groupfile") {
    const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd == -1 || ftruncate(fd, 4096) != 0) return seam::kPlantFailed;
    if (kind == "groupfile" && fchmod(fd, 0640) != 0) return seam::kPlantFailed;
    close(fd);
    return rename(part.c_str(), path.c_str()) == 0 ? seam::kOk : seam::kPlantFailed;
  }
  if (kind == "socket") {
    // Left open on purpose: it listens until this process ends.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return seam::kPlantFailed;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 4) != 0) {
      return seam::kPlantFailed;
    }
    return seam::kOk;
  }
  if (kind == "fifo") return mkfifo(path.c_str(), 0600) == 0 ? seam::kOk : seam::kPlantFailed;
  if (kind == "dir" || kind == "mode700dir" || kind == "mode755dir") {
    // "dir" is a trap for another user: open to everyone.
    const mode_t mode = kind == "dir" ? 0777 : kind == "mode700dir" ? 0700 : 0755;
    return mkdir(part.c_str(), 0700) == 0 && chmod(part.c_str(), mode) == 0 &&
                   rename(part.c_str(), path.c_str()) == 0
               ? seam::kOk
               : seam::kPlantFailed;
  }
  if (kind == "dirlink") {
    const std::string target = path + ".target";
    return mkdir(target.c_str(), 0700) == 0 && symlink(target.c_str(), path.c_str()) == 0
               ? seam::kOk
               : seam::kPlantFailed;
  }
  if (kind == "symlink") {
    const std::string target = path + ".target";
    const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd == -1 || fchmod(fd, 0666) != 0) return seam::kPlantFailed;
    close(fd);
    return symlink(target.c_str(), path.c_str()) == 0 ? seam::kOk : seam::kPlantFailed;
  }
  return seam::kBadStep;
}

int Shrink(const std::string& path, const std::string& bytes) {
  return truncate(path.c_str(), static_cast<off_t>(std::strtoull(bytes.c_str(), nullptr, 10))) == 0
             ? seam::kOk
             : seam::kPlantFailed;
}

// ------------------------------------------------------------- fault:

sigjmp_buf gJump;
volatile sig_atomic_t gEarlierRan = 0;

void EarlierInfo(int, siginfo_t*, void*) {
  gEarlierRan = gEarlierRan + 1;
  siglongjmp(gJump, 1);
}
void EarlierPlain(int) {
  gEarlierRan = gEarlierRan + 1;
  siglongjmp(gJump, 1);
}

// Two pages of a file of ours in /dev/shm, mapped shared, then truncated to
// nothing: every access to them raises SIGBUS.
unsigned char* TruncatedMapping(const char* tag) {
  const std::string path = "/dev/shm/ozq-fault-" + std::to_string(getpid()) + tag;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd == -1) return nullptr;
  unlink(path.c_str());
  const long page = sysconf(_SC_PAGESIZE);
  void* p = MAP_FAILED;
  if (ftruncate(fd, 2 * page) == 0) {
    p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  const bool shrunk = p != MAP_FAILED && ftruncate(fd, 0) == 0;
  close(fd);
  return shrunk ? static_cast<unsigned char*>(p) : nullptr;
}

int Fault(const std::string& earlier) {
  if (earlier != "none") {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    if (earlier == "siginfo") {
      action.sa_sigaction = EarlierInfo;
      action.sa_flags = SA_SIGINFO | SA_NODEFER;
    } else if (earlier == "plain") {
      action.sa_handler = EarlierPlain;
      action.sa_flags = SA_NODEFER;
    } else {
      return seam::kBadStep;
    }
    if (sigaction(SIGBUS, &action, nullptr) != 0) return seam::kFaultMishandled;
  }
  unsigned char* ours = TruncatedMapping("-guarded");
  unsigned char* other = TruncatedMapping("-unguarded");
  if (ours == nullptr || other == nullptr) return seam::kPlantFailed;
  const long page = sysconf(_SC_PAGESIZE);

  // Ours: the guard installs its handler, which turns the fault into zeros
  // and does not pass it on.
  unsigned char copy[64];
  std::memset(copy, 0xAB, sizeof(copy));
  {
    platform::posix::FaultGuard guard(ours + page - 32, sizeof(copy));
    std::memcpy(copy, ours + page - 32, sizeof(copy));
    if (!guard.Faulted()) return seam::kFaultMishandled;
  }
  for (unsigned char c : copy) {
    if (c != 0) return seam::kFaultMishandled;
  }
  if (gEarlierRan != 0) return seam::kFaultMishandled;

  // Not ours: an unguarded access, and a SIGBUS sent while a guard covers
  // the faulting address of before. Both must reach the earlier handler;
  // with none, the first ends the process.
  if (sigsetjmp(gJump, 1) == 0) {
    volatile unsigned char byte = other[page];
    (void)byte;
    return seam::kFaultMishandled;  // no fault at all
  }
  if (gEarlierRan != 1) return seam::kFaultMishandled;
  if (sigsetjmp(gJump, 1) == 0) {
    platform::posix::FaultGuard guard(ours, 2 * page);
    raise(SIGBUS);
    return seam::kFaultMishandled;
  }
  return gEarlierRan == 2 ? seam::kOk : seam::kFaultMishandled;
}

// ------------------------------------------------------------- session:

int Session(const std::string& bare) {
  const std::u16string name = platform::Utf8ToUtf16(bare);
  const std::u16string pipe = seam::PipeName(bare);
  std::uint32_t error = 0;
  platform::PipeServer server = platform::PipeServer::Create(pipe.c_str(), &error);
  if (!server) return seam::kPipeFailed;
  platform::PipeClient client = platform::PipeClient::Connect(pipe.c_str(), &error);
  if (!client || server.TryAccept() != 0 || client.Write("x", 1) != 0) return seam::kPipeFailed;
  platform::FileMapping created = platform::FileMapping::Create(name.c_str(), 65536, &error);
  platform::FileMapping opened = platform::FileMapping::Open(name.c_str(), &error);
  if (!created || !opened) return seam::kMappingFailed;
  platform::MappedView a = created.Map(65536, &error);
  platform::MappedView b = opened.Map(65536, &error);
  if (!a || !b) return seam::kMappingFailed;
  a.data()[100] = 42;
  unsigned char seen = 0;
  if (!b.CopyOut(100, &seen, 1) || seen != 42) return seam::kMappingFailed;
  platform::NamedEvent event =
      platform::NamedEvent::CreateOrOpen(name.c_str(), false, true, &error);
  if (!event || !event.Wait(0)) return seam::kEventFailed;
  return seam::kOk;
}

int Directory(const std::string& expected) {
  const std::string actual = platform::NamedObjectDirectory();
  if (!expected.empty() && expected.back() == '-') {
    return actual.compare(0, expected.size(), expected) == 0 && actual.size() > expected.size()
               ? seam::kOk
               : seam::kDirMismatch;
  }
  return actual == expected ? seam::kOk : seam::kDirMismatch;
}

int Run(const std::string& step) {
  const std::vector<std::string> f = seam::Fields(step, 3);
  const std::string& op = f[0];
  if (op == "connect" && f.size() >= 2) return Connect(step.substr(op.size() + 1));
  if (op == "plant" && f.size() == 3) return Plant(f[1], f[2]);
  if (op == "shrink" && f.size() == 3) return Shrink(f[1], f[2]);
  if (op == "fault" && f.size() == 2) return Fault(f[1]);
  if (op == "dir" && f.size() >= 2) return Directory(step.substr(op.size() + 1));
  if (op == "session" && f.size() == 2) return Session(f[1]);
  if (op == "memfs" && f.size() >= 2) {
    struct statfs fs{};
    return statfs(step.substr(op.size() + 1).c_str(), &fs) == 0 &&
                   (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
               ? 0
               : 1;
  }
  if (op == "sleep" && f.size() == 2) {
    platform::SleepMs(static_cast<std::uint32_t>(std::atoi(f[1].c_str())));
    return seam::kOk;
  }
  return seam::kBadStep;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const int code = Run(argv[i]);
    if (code != seam::kOk) return code;
  }
  return seam::kOk;
}
