// What sessions leave behind on Linux: descriptors, named objects, socket
// files, child processes and mapped frame blocks. Read from /proc and the
// directory of named objects, so these cases are skipped on Windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/NamedObjects.h"
#include "tests/support/Harness.h"

namespace fs = std::filesystem;
using support::Host;
using support::Script;

namespace {

// Other test processes may run beside this one, so only names made from this
// process's IPC names count.
std::string OwnNameTag() { return support::IpcNameTag(support::OwnProcessId()); }

std::size_t CountEntries(const fs::path& dir, const std::string& tag = "") {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(tag) != std::string::npos) ++n;
  return n;
}

// Where the sockets of the pipes lie: beside the other named objects once the
// seam names a pipe's file, before that their own directory.
std::string SocketDirectory() {
  const std::string socket = platform::NamedObjectFile(platform::NamedObjectKind::Pipe, u"\\\\.\\pipe\\x");
  if (!socket.empty()) return fs::path(socket).parent_path().string();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && fs::is_directory(std::string(runtime) + "/ostrazq"))
    return std::string(runtime) + "/ostrazq";
  // The effective uid, from the second field of the "Uid:" line.
  std::ifstream status("/proc/self/status");
  std::string key, real, effective;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream(line) >> key >> real >> effective;
  }
  return "/tmp/ostrazq-" + effective;
}

std::size_t Children() {
  const std::string self = std::to_string(support::OwnProcessId());
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(it->path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) ++n;
  }
  return n;
}

std::size_t FrameBlockMappings() {
  // The file of a mapping named "x", without the "x".
  std::string prefix = platform::NamedObjectFile(platform::NamedObjectKind::Mapping, u"x");
  prefix.pop_back();
  std::ifstream maps("/proc/self/maps");
  std::size_t n = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.find(prefix) != std::string::npos) ++n;
  return n;
}

struct Snapshot {
  std::size_t fds, names, sockets, children, blocks;
  bool operator==(const Snapshot& o) const {
    return fds == o.fds && names == o.names && sockets == o.sockets && children == o.children &&
           blocks == o.blocks;
  }
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  return os << "fds " << s.fds << ", named objects " << s.names << ", sockets " << s.sockets << ", children "
            << s.children << ", frame blocks " << s.blocks;
}

Snapshot Take() {
  const std::string tag = OwnNameTag();
  return {CountEntries("/proc/self/fd"), support::NamedObjectsWith(tag).size(),
          CountEntries(SocketDirectory(), tag), Children(), FrameBlockMappings()};
}

// What a test starts from: the players of the tests before it have had time
// to leave (bounded), so that they do not count as this test's.
Snapshot Baseline() {
  for (int i = 0; i < 500 && Children() != 0; ++i) support::Sleep(10);
  return Take();
}

// Things settle once the last player process has exited and its session is
// gone; wait for that, bounded.
Snapshot SettledEqual(const Snapshot& want) {
  Snapshot now = Take();
  for (int i = 0; i < 500 && !(now == want); ++i) {
    support::Sleep(10);
    now = Take();
  }
  return now;
}

TEST(PlayerResources, OpenStopCyclesLeaveNothingBehind) {
  if (support::IsWindows()) GTEST_SKIP() << "reads /proc and the directory of named objects";
  Host host;
  const Snapshot before = Baseline();
  const std::string log = support::NewLogPath();
  const std::string script =
      Script({R"({"op":"connect"})", R"({"op":"announce"})", R"({"op":"sync"})",
              R"({"op":"frame","sync":1,"width":8,"height":8,"seed":1})",
              R"({"op":"waitcommand","name":"Stop"})"},
             log);
  auto exits = [&] {
    std::size_t n = 0;
    for (const auto& line : support::ReadLines(log)) n += line == "exiting:0";
    return n;
  };
  // 200 cycles, ten player processes at a time.
  for (std::size_t batch = 1; batch <= 20; ++batch) {
    for (int i = 0; i < 10; ++i) {
      host->SendCommand("Play", script.c_str());
      host->Stop();
    }
    for (int wait = 0; wait < 1000 && exits() < batch * 10; ++wait) support::Sleep(10);
    ASSERT_EQ(exits(), batch * 10);
  }
  EXPECT_EQ(SettledEqual(before), before);
}

// Descriptors without close-on-exec, apart from the standard three: a child
// that the host starts would inherit them.
std::vector<std::string> InheritableDescriptors() {
  std::vector<std::string> open;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fdinfo", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string fd = it->path().filename().string();
    if (fd == "0" || fd == "1" || fd == "2") continue;
    std::ifstream info(it->path());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("flags:", 0) != 0) continue;
      const unsigned long flags = std::stoul(line.substr(6), nullptr, 8);
      if ((flags & 02000000) == 0) open.push_back(fd + " -> " + fs::read_symlink("/proc/self/fd/" + fd, ec).string());
    }
  }
  return open;
}

TEST(PlayerResources, NothingTheLibraryOpensIsInheritedByChildren) {
  if (support::IsWindows()) GTEST_SKIP() << "reads /proc";
  const auto before = InheritableDescriptors();  // what our own parent left us
  Host host;
  host->SendCommand("Play", Script({R"({"op":"connect"})", R"({"op":"announce"})", R"({"op":"sync"})",
                                    R"({"op":"frame","sync":1,"width":8,"height":8,"seed":1})",
                                    R"({"op":"text","text":"mapped"})",
                                    R"({"op":"waitcommand","name":"Stop"})"})
                                .c_str());
  ASSERT_TRUE(host.recorder->WaitForEvent("text:mapped"));
  EXPECT_EQ(InheritableDescriptors(), before);
  host->Stop();
}

TEST(PlayerResources, KilledOrLockHoldingPlayersLeaveNothingBehind) {
  if (support::IsWindows()) GTEST_SKIP() << "reads /proc and the directory of named objects";
  const std::vector<std::string> endings = {
      R"({"op":"crash"})",
      // Leaves while holding the frame lock: the view goes all the same.
      R"({"op":"hold","ms":0,"keep":1},{"op":"exit","code":0})",
      // Announces twice: the replaced event and view are released.
      R"({"op":"announce"},{"op":"sync"},{"op":"disconnect"},{"op":"exit","code":0})",
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending);
    Host host;
    const Snapshot before = Baseline();
    host->SendCommand("Play", Script({R"({"op":"connect"})", R"({"op":"announce"})",
                                      R"({"op":"sync"})", ending})
                                  .c_str());
    ASSERT_TRUE(host.recorder->WaitForEvent("status:-2"));
    EXPECT_EQ(SettledEqual(before), before);
  }
}

}  // namespace
