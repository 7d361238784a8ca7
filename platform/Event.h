// Named events with Win32 semantics, shared between processes.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Move-only owner of a named event; null when absent.
//
// On POSIX the event is a small file of atomic words in the private runtime
// directory, mapped by every process that uses it; it holds no lock a peer
// could keep, and nothing a peer writes into it (or a shrink of it) can
// block a waiter beyond its time-out or fault this process. Setting an auto-reset event that has a waiter
// releases that waiter and leaves the event unsignalled. The process that
// created the name removes it when it closes its owner.
class NamedEvent {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  // Creates the event, or opens it when the name exists already; an opened
  // event keeps its present state (manualReset and initialState then do not
  // apply). Null and *error set on failure.
  static NamedEvent CreateOrOpen(const char16_t* name, bool manualReset, bool initialState,
                                 std::uint32_t* error);

  // Opens an event that exists already, keeping its state; null and *error
  // set when there is none.
  static NamedEvent Open(const char16_t* name, std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  // True when the event was signalled within timeoutMs (an auto-reset event
  // is then unsignalled again: the wait took it).
  bool Wait(std::uint32_t timeoutMs);
  bool Set();
  void Close() noexcept { impl_.reset(); }

  // Removes the name of an event that a peer created and may have left
  // behind; a no-op on Windows, where names go with their last handle.
  static void RemoveName(const char16_t* name) noexcept;

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace platform
