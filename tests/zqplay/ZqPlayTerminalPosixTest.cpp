// zqplay on a terminal, as a person runs it: in a pseudo-terminal made
// here, against the scripted fake player (which echoes each command it
// receives as the text event "cmd:<name>|<payload>"). What the terminal
// shows: the status line redrawn in place, warnings as short lines, no raw
// text event unless --events; and keys typed into it reach the player.
// POSIX only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

std::uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// zqplay on the slave side of a new pseudo-terminal (its standard input,
// output and error, and its controlling terminal); everything it writes is
// read from the master side.
class TerminalZqPlay {
 public:
  ~TerminalZqPlay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool Start(const std::vector<std::string>& arguments) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
    const char* slaveName = ::ptsname(master_);
    if (slaveName == nullptr) return false;
    const std::string slave = slaveName;
    // Wide enough that the status line is not cut.
    winsize size{};
    size.ws_col = 160;
    size.ws_row = 40;
    ::ioctl(master_, TIOCSWINSZ, &size);
    // All that the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    const std::string program = std::string(OZQ_ZQPLAY_HOST) + "/zqplay";
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setsid();
      const int fd = ::open(slave.c_str(), O_RDWR);
      if (fd < 0) ::_exit(126);
      ::ioctl(fd, TIOCSCTTY, 0);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (fd > 2) ::close(fd);
      ::close(master_);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return true;
  }

  // Reads what the terminal shows until `done` holds for it, or timeoutMs
  // have passed, or zqplay closed the terminal; true when `done` held.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, std::uint64_t timeoutMs) {
    const std::uint64_t deadline = NowMs() + timeoutMs;
    while (!done(output_)) {
      const std::uint64_t now = NowMs();
      if (now >= deadline || closed_) return false;
      pollfd fd{master_, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(deadline - now < 100 ? deadline - now : 100));
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        output_.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        closed_ = true;  // EIO: the last holder of the slave side has gone
      }
    }
    return true;
  }

  bool Shows(const std::string& part, std::uint64_t timeoutMs = 30000) {
    return ReadUntil([&](const std::string& out) { return out.find(part) != std::string::npos; }, timeoutMs);
  }

  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Reads to the end and waits for zqplay's exit, bounded; its exit code,
  // -1 when it did not end in time.
  int Finish(std::uint64_t timeoutMs = 30000) {
    const std::uint64_t deadline = NowMs() + timeoutMs;
    ReadUntil([](const std::string&) { return false; }, timeoutMs);
    while (NowMs() < deadline) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(20000);
    }
    return -1;
  }

  // The output cut into the pieces that the terminal shows on a line: at
  // line ends and at the carriage returns that redraw the status line.
  std::vector<std::string> Pieces() const {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : output_) {
      if (c == '\r' || c == '\n') {
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
  }

  const std::string& Output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool closed_ = false;
  std::string output_;
};

// A player that opens a ten-second source, warns once and sends frames
// for long enough.
const char* const kPlaying =
    R"({"script":[{"op":"connect"},{"op":"announce"},)"
    R"({"op":"text","text":"{\"event\":\"opened\",\"duration\":10,\"frameRate\":25}"},)"
    R"({"op":"text","text":"{\"event\":\"progress\",\"position\":1.5,\"duration\":10,\"dropped\":1,\"volume\":1}"},)"
    R"({"op":"text","text":"{\"event\":\"warning\",\"message\":\"the picture is late\"}"},)"
    R"({"op":"frame","width":4,"height":2,"count":3000,"gap":20}]})";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool HasPiece(const std::vector<std::string>& pieces, const std::function<bool(const std::string&)>& match) {
  for (const std::string& piece : pieces)
    if (match(piece)) return true;
  return false;
}

bool IsStatus(const std::string& piece) { return piece.find(" / 00:00:10.000  ") != std::string::npos; }

TEST(ZqPlayTerminal, ShowsTheStatusLineAndNoRawEvents) {
  TerminalZqPlay zq;
  ASSERT_TRUE(zq.Start({"--seconds", "2.5", "--play", kPlaying}));
  EXPECT_EQ(zq.Finish(), 0) << zq.Output();
  const std::vector<std::string> pieces = zq.Pieces();
  EXPECT_TRUE(HasPiece(pieces, [](const std::string& p) { return p == "warning: the picture is late"; }))
      << zq.Output();
  // Redrawn in place: it comes after a carriage return, not a line end.
  EXPECT_NE(zq.Output().find("\r00:00:0"), std::string::npos) << zq.Output();
  EXPECT_TRUE(HasPiece(pieces, [](const std::string& p) {
    return IsStatus(p) && p.find(" fps  dropped 1  vol 100") != std::string::npos;
  })) << zq.Output();
  // The open line echoes the script with its quotes escaped; no event's
  // JSON stands anywhere as it came.
  EXPECT_FALSE(HasPiece(pieces, [](const std::string& p) { return StartsWith(p, "text "); })) << zq.Output();
  EXPECT_EQ(zq.Output().find("{\"event\":"), std::string::npos) << zq.Output();
  EXPECT_TRUE(HasPiece(pieces, [](const std::string& p) { return StartsWith(p, "end 1 frames="); })) << zq.Output();
}

TEST(ZqPlayTerminal, EventsAndNoProgressAreHeard) {
  {
    TerminalZqPlay zq;
    ASSERT_TRUE(zq.Start({"--events", "--seconds", "1.5", "--play", kPlaying}));
    EXPECT_EQ(zq.Finish(), 0) << zq.Output();
    const std::vector<std::string> pieces = zq.Pieces();
    EXPECT_TRUE(HasPiece(pieces, [](const std::string& p) {
      return p == R"(text {"event":"warning","message":"the picture is late"})";
    })) << zq.Output();
    EXPECT_TRUE(HasPiece(pieces, IsStatus)) << zq.Output();
  }
  {
    TerminalZqPlay zq;
    ASSERT_TRUE(zq.Start({"--no-progress", "--seconds", "1.5", "--play", kPlaying}));
    EXPECT_EQ(zq.Finish(), 0) << zq.Output();
    EXPECT_FALSE(HasPiece(zq.Pieces(), IsStatus)) << zq.Output();
  }
}

// Playing, . pauses and steps a frame; paused, it only steps.
TEST(ZqPlayTerminal, DotStepsOneFrame) {
  TerminalZqPlay zq;
  ASSERT_TRUE(zq.Start({"--events", "--seconds", "60", "--play", kPlaying}));
  // Keys are read from the first open on.
  ASSERT_TRUE(zq.Shows("open 1 play")) << zq.Output();
  zq.Type(".");
  ASSERT_TRUE(zq.Shows("text cmd:StepFrame|")) << zq.Output();
  zq.Type(".");
  ASSERT_TRUE(zq.ReadUntil([](const std::string& out) {
    const std::size_t first = out.find("text cmd:StepFrame|");
    return out.find("text cmd:StepFrame|", first + 1) != std::string::npos;
  }, 30000)) << zq.Output();
  zq.Type("q");
  EXPECT_EQ(zq.Finish(), 0) << zq.Output();
  std::vector<std::string> commands;
  for (const std::string& piece : zq.Pieces())
    if (StartsWith(piece, "text cmd:")) commands.push_back(piece);
  const std::vector<std::string> expected{"text cmd:Pause|", "text cmd:StepFrame|", "text cmd:StepFrame|"};
  EXPECT_EQ(commands, expected) << zq.Output();
}

}  // namespace
