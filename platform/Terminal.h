// The console a command-line tool runs in: whether the standard streams are
// terminals, and single key presses read without echo or line editing.
// For the tools and the tests only: the library and the player processes use
// none of it.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// True when standard input (output) is an interactive terminal or console,
// false for a pipe, a file or no stream at all.
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

// Width of the output terminal in columns, or 0 when it cannot be told.
int TerminalColumns();

struct TerminalKey {
  enum Kind { None, Character, Left, Right, Up, Down };
  Kind kind = None;
  char character = 0;  // for Character: the key's byte (ASCII keys only)
};

// Puts the input terminal into key-at-a-time mode (no echo, no line
// buffering) while it lives. Interrupt keys keep raising their signal. The
// terminal's previous mode comes back on Restore, on destruction and at
// normal process exit, whichever comes first. One instance at a time; use it
// from one thread.
class RawTerminal {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  // Null (with *error set) when standard input is not a terminal or its
  // mode cannot be changed.
  static RawTerminal Enter(std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // The next key press, waiting at most timeoutMs for one; kind None when
  // none came or the key has no meaning here (function keys, mouse, ...).
  TerminalKey ReadKey(std::uint32_t timeoutMs);

  void Restore() noexcept { impl_.reset(); }

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace platform
