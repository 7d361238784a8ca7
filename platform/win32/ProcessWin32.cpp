#ifndef _WIN32
#error "Win32 backend compiled for another platform"
#endif

#include "platform/Process.h"

#include <new>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/Errors.h"
#include "platform/win32/Win32Util.h"

namespace platform {

namespace {

constexpr int kStartAttempts = 3;

// A child given up, waited for by the system's thread pool: one of its
// threads waits for many handles, so giving a child up starts no thread. A
// release would wait for that, and 64 sessions that end at once made each
// start wait (under Wine 12 to 25 ms, median).
struct Deadline {
  HANDLE process;
  HMODULE module;  // keeps this library loaded until the callback has returned
};

// The pool's callback once the child has ended or its time is up.
VOID CALLBACK EndAtDeadline(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WAIT wait,
                            TP_WAIT_RESULT result) {
  Deadline* deadline = static_cast<Deadline*>(context);
  if (result != WAIT_OBJECT_0) TerminateProcess(deadline->process, 1);
  CloseHandle(deadline->process);
  const HMODULE module = deadline->module;
  delete deadline;
  CloseThreadpoolWait(wait);  // freed once this callback has returned
  FreeLibraryWhenCallbackReturns(instance, module);
}

// True when the pool has taken the handle: it ends the child timeoutMs from
// now unless it has ended by then, and closes the handle.
bool EndAtDeadlineLater(HANDLE process, DWORD timeoutMs) {
  auto* deadline = new (std::nothrow) Deadline{process, nullptr};
  if (deadline == nullptr) return false;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&EndAtDeadline),
                          &deadline->module)) {
    delete deadline;
    return false;
  }
  PTP_WAIT wait = CreateThreadpoolWait(&EndAtDeadline, deadline, nullptr);
  if (wait == nullptr) {
    FreeLibrary(deadline->module);
    delete deadline;
    return false;
  }
  // A negative time is relative, in units of 100 ns.
  const ULONGLONG due = static_cast<ULONGLONG>(-static_cast<LONGLONG>(timeoutMs) * 10000);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(due & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(due >> 32);
  SetThreadpoolWait(wait, process, &time);
  return true;
}

// One job for every child of this process, created on first use and never
// closed by us: the system closes its handle when this process ends, however
// it ends, and kill-on-close then ends every child still in it. One job per
// child would need its handle kept until that child is gone, also after
// Close() or EndAfter: a session that is released lets its player play to
// the end.
HANDLE KillOnCloseJob() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return created;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
      CloseHandle(created);
      return HANDLE{nullptr};
    }
    return created;
  }();
  return job;
}

}  // namespace

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessRunning(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

struct Process::Impl {
  HANDLE handle;  // null once handed to the thread pool by EndAfter
  DWORD id;
  ~Impl() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

void Process::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

Process Process::Start(const std::u16string& applicationPath, const std::u16string& commandLine,
                       std::uint32_t* error) {
  Process process;
  PROCESS_INFORMATION info = {};
  // Under Wine, a new process that dies inside the system's own start-up,
  // before the program's code runs, fails the call with ERROR_INTERNAL_ERROR
  // (about one start in thousands when several start at once). Such a start
  // is tried again; other errors are the caller's to see.
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into the command line, so it gets a copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (CreateProcessW(win32::Wide(applicationPath.c_str()), line.data(), nullptr, nullptr, FALSE,
                       0, nullptr, nullptr, &startup, &info)) {
      break;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
      win32::StoreLastError(error);
      return process;
    }
  }
  CloseHandle(info.hThread);
  // The child runs already (the creation flags are fixed); a child it starts
  // before this point is not in the job. A job that cannot be had leaves the
  // child running as before, only not tied to our life.
  const HANDLE job = KillOnCloseJob();
  if (job == nullptr || !AssignProcessToJobObject(job, info.hProcess)) {
    DebugOutput(u"OstraZQPlayer: player process not tied to the host's life (no job)\r\n");
  }
  process.impl_.reset(new Impl{info.hProcess, info.dwProcessId});
  return process;
}

std::uint32_t Process::Id() const noexcept { return impl_ != nullptr ? impl_->id : 0; }

bool Process::Wait(std::uint32_t timeoutMs, int* exitCode) {
  if (impl_ == nullptr) return false;
  if (WaitForSingleObject(impl_->handle, timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(impl_->handle, &code)) return false;
  if (exitCode != nullptr) *exitCode = static_cast<int>(code);
  return true;
}

void Process::Kill() noexcept {
  if (impl_ != nullptr) TerminateProcess(impl_->handle, 1);
}

void Process::EndAfter(std::uint32_t timeoutMs) noexcept {
  if (impl_ == nullptr) return;
  if (WaitForSingleObject(impl_->handle, 0) != WAIT_OBJECT_0) {
    if (EndAtDeadlineLater(impl_->handle, timeoutMs)) {
      impl_->handle = nullptr;  // the pool's callback closes it
    } else {
      // Nobody to keep the deadline: end it now rather than never.
      TerminateProcess(impl_->handle, 1);
    }
  }
  impl_.reset();
}


}  // namespace platform
