// Starting child processes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

std::uint32_t CurrentProcessId();

// Whether a process of this id runs, as far as this process may know: one
// it may not open counts as not running on Windows; on POSIX a zombie still
// counts until it is reaped.
bool ProcessRunning(std::uint32_t pid);

// Move-only owner of a started child process; null when absent.
class Process {
 public:
  // The backend's state; Impl's destructor releases the system object.
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const noexcept;
  };

  // Every child dies with this process, however it ends.
  // Windows: CreateProcessW with applicationPath as the application name and
  // a writable copy of commandLine, nothing inherited, flags 0, the caller's
  // environment and directory; then the child joins this process's
  // kill-on-close job.
  // POSIX: execve (no PATH search) of applicationPath without a trailing
  // ".exe"; argv[0] is that path and argv[1..] are commandLine split at
  // single spaces, so an empty value between two spaces stays an empty
  // argument. No descriptor is inherited; default signal dispositions and an
  // empty mask. The environment is the caller's with kRuntimeDirVariable set
  // to NamedObjectDirectory() when that is not empty. The child is started
  // by a process-wide launcher thread and gets SIGKILL when this process
  // ends; a failed execve is the start's error. Blocks the caller until the
  // child has called execve.
  static Process Start(const std::u16string& applicationPath, const std::u16string& commandLine,
                       std::uint32_t* error);

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  std::uint32_t Id() const noexcept;
  // True when the process has ended within timeoutMs; *exitCode is its exit
  // code (on POSIX 128 + signal number for a process killed by a signal).
  bool Wait(std::uint32_t timeoutMs, int* exitCode);
  // Ends the process at once (tests, and a host that gives up on a child).
  void Kill() noexcept;
  // Gives up the handle: a process that still runs timeoutMs from now is
  // ended then. Never waits. On POSIX the child is reaped.
  void EndAfter(std::uint32_t timeoutMs) noexcept;
  // Gives up the handle. On POSIX a child that has not yet ended is reaped
  // when it does, so no zombie remains.
  void Close() noexcept { impl_.reset(); }

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace platform
