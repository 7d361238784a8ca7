#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/Errors.h"
#include "platform/posix/PosixUtil.h"

namespace platform {

namespace {

// The mode to put back, kept outside the object so that the exit handler
// can restore it when the owner never got to (exit() from anywhere).
struct termios g_savedMode;
bool g_modeChanged = false;
bool g_exitHandlerInstalled = false;

void RestoreSavedMode() {
  if (!g_modeChanged) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedMode);
  g_modeChanged = false;
}

}  // namespace

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

struct RawTerminal::Impl {
  std::string pending;  // bytes read but not yet turned into keys
  ~Impl() { RestoreSavedMode(); }
};

void RawTerminal::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

RawTerminal RawTerminal::Enter(std::uint32_t* error) {
  RawTerminal terminal;
  if (g_modeChanged) {
    posix::SetError(error, EBUSY);
    return terminal;
  }
  if (isatty(STDIN_FILENO) != 1) {
    posix::SetError(error, ENOTTY);
    return terminal;
  }
  struct termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) != 0) {
    posix::StoreErrno(error);
    return terminal;
  }
  g_savedMode = mode;
  // ISIG stays on: Ctrl-C still interrupts, and the tool's own handler ends
  // it cleanly. VMIN/VTIME 0: reads never block, poll does the waiting.
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    posix::StoreErrno(error);
    return terminal;
  }
  g_modeChanged = true;
  if (!g_exitHandlerInstalled) {
    std::atexit(RestoreSavedMode);
    g_exitHandlerInstalled = true;
  }
  terminal.impl_.reset(new Impl());
  return terminal;
}

namespace {

// Waits up to timeoutMs for input and appends what is there; false when
// nothing came.
bool ReadMore(std::string& pending, int timeoutMs) {
  struct pollfd fd {};
  fd.fd = STDIN_FILENO;
  fd.events = POLLIN;
  // An interrupted wait counts as no input: the caller polls again.
  const int ready = poll(&fd, 1, timeoutMs);
  if (ready <= 0 || (fd.revents & POLLIN) == 0) return false;
  char buffer[32];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

TerminalKey RawTerminal::ReadKey(std::uint32_t timeoutMs) {
  TerminalKey key;
  if (impl_ == nullptr) return key;
  std::string& pending = impl_->pending;
  if (pending.empty() && !ReadMore(pending, static_cast<int>(timeoutMs))) return key;
  if (pending[0] != '\x1b') {
    key.kind = TerminalKey::Character;
    key.character = pending[0];
    pending.erase(0, 1);
    return key;
  }
  // An arrow key is ESC [ X or ESC O X; its bytes may arrive a moment apart.
  while (pending.size() < 3 && ReadMore(pending, 30)) {
  }
  if (pending.size() >= 3 && (pending[1] == '[' || pending[1] == 'O')) {
    switch (pending[2]) {
      case 'A': key.kind = TerminalKey::Up; break;
      case 'B': key.kind = TerminalKey::Down; break;
      case 'C': key.kind = TerminalKey::Right; break;
      case 'D': key.kind = TerminalKey::Left; break;
      default: break;
    }
    // Drop the rest of a longer sequence (ESC [ 1 ; 5 C and the like).
    std::size_t end = 2;
    while (end < pending.size() && !(pending[end] >= 0x40 && pending[end] <= 0x7e)) ++end;
    pending.erase(0, end < pending.size() ? end + 1 : pending.size());
    return key;
  }
  key.kind = TerminalKey::Character;
  key.character = '\x1b';
  pending.erase(0, 1);
  return key;
}


}  // namespace platform
