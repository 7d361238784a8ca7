#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Terminal.h"

#include <windows.h>

#include <cstdlib>

#include "platform/win32/Win32Util.h"

namespace platform {

namespace {

// A redirected stream has no console mode: GetConsoleMode fails on pipes
// and files, which is how a console is told apart.
bool IsConsole(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Kept outside the object so the exit handler can put the mode back.
DWORD g_savedMode = 0;
bool g_modeChanged = false;
bool g_exitHandlerInstalled = false;

void RestoreSavedMode() {
  if (!g_modeChanged) return;
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_savedMode);
  g_modeChanged = false;
}

}  // namespace

bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

struct RawTerminal::Impl {
  HANDLE input;  // standard input's, not ours to close
  ~Impl() { RestoreSavedMode(); }
};

void RawTerminal::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

RawTerminal RawTerminal::Enter(std::uint32_t* error) {
  RawTerminal terminal;
  if (g_modeChanged) {
    win32::SetError(error, ERROR_BUSY);
    return terminal;
  }
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
    win32::SetError(error, ERROR_INVALID_HANDLE);
    return terminal;
  }
  g_savedMode = mode;
  // ENABLE_PROCESSED_INPUT stays: Ctrl-C still raises the console's
  // interrupt. Key events then arrive one by one without echo.
  const DWORD raw = (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                    ENABLE_PROCESSED_INPUT;
  if (SetConsoleMode(input, raw) == 0) {
    win32::StoreLastError(error);
    return terminal;
  }
  g_modeChanged = true;
  if (!g_exitHandlerInstalled) {
    std::atexit(RestoreSavedMode);
    g_exitHandlerInstalled = true;
  }
  terminal.impl_.reset(new Impl{input});
  return terminal;
}

TerminalKey RawTerminal::ReadKey(std::uint32_t timeoutMs) {
  TerminalKey key;
  if (impl_ == nullptr) return key;
  // The console handle is signalled while input records wait; records that
  // are no key press (key releases, focus, mouse, resize) are consumed and
  // skipped.
  if (WaitForSingleObject(impl_->input, timeoutMs) != WAIT_OBJECT_0) return key;
  DWORD available = 0;
  while (GetNumberOfConsoleInputEvents(impl_->input, &available) != 0 && available > 0) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (ReadConsoleInputW(impl_->input, &record, 1, &read) == 0 || read == 0) return key;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
      case VK_LEFT: key.kind = TerminalKey::Left; return key;
      case VK_RIGHT: key.kind = TerminalKey::Right; return key;
      case VK_UP: key.kind = TerminalKey::Up; return key;
      case VK_DOWN: key.kind = TerminalKey::Down; return key;
      default: break;
    }
    const WCHAR c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c != 0 && c < 0x80) {
      key.kind = TerminalKey::Character;
      key.character = static_cast<char>(c);
      return key;
    }
  }
  return key;
}


}  // namespace platform
