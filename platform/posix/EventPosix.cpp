#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

#include "platform/Event.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/Errors.h"
#include "platform/Thread.h"
#include "platform/posix/PosixUtil.h"

namespace platform {

namespace {

constexpr char kPrefix[] = "/ozq-ev-";
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
// How long an opener waits for the creator to finish the block.
constexpr std::uint64_t kReadyWaitMs = 1000;
constexpr int kCreateAttempts = 5;

// A waiter of an auto-reset event holds a slot while it waits. Set hands
// the event to the oldest waiting slot, so neither the setter nor a newcomer
// can take it first, and a waiter that gives up frees its slot under the
// lock, so a hand-off is never lost to it.
enum SlotState : std::uint32_t { kSlotFree = 0, kSlotWaiting = 1, kSlotGranted = 2 };
struct Slot {
  std::int32_t pid;
  std::uint32_t state;
  std::uint64_t ticket;
};
constexpr int kSlots = 16;

// The shared block. A process-shared condition variable is not used: in
// glibc a waiter killed inside pthread_cond_wait can leave later signallers
// blocked for ever, and a peer process may well be killed while it waits.
// Waiters sleep on a futex word instead, which keeps no per-waiter state.
struct EventBlock {
  std::atomic<std::uint32_t> ready;  // 1 once the creator has set up the rest
  std::atomic<std::uint32_t> wakeSeq;  // futex word, bumped by every Set
  pthread_mutex_t mutex;  // robust and process-shared; guards what follows
  std::uint32_t manualReset;
  std::uint32_t signaled;
  std::uint64_t nextTicket;
  // More simultaneous waiters than slots wait for `signaled` alone.
  Slot slots[kSlots];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "futex word must be plain memory");

std::uint32_t* FutexWord(EventBlock* block) {
  return reinterpret_cast<std::uint32_t*>(&block->wakeSeq);
}

// Sleeps while the word still holds `seen`, at most timeoutMs (kInfinite:
// no limit). Spurious returns are fine; the caller re-checks under the lock.
void FutexWait(EventBlock* block, std::uint32_t seen, std::uint64_t timeoutMs) {
  timespec relative{static_cast<time_t>(timeoutMs / 1000),
                    static_cast<long>(timeoutMs % 1000) * 1000000L};
  syscall(SYS_futex, FutexWord(block), FUTEX_WAIT, seen,
          timeoutMs == kInfinite ? nullptr : &relative, nullptr, 0);
}

void FutexWakeAll(EventBlock* block) {
  syscall(SYS_futex, FutexWord(block), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// False when the mutex cannot be had (its state was lost for good). A
// holder that died is taken over: the event keeps the state it had, as a
// Windows event does when a process dies.
bool Lock(EventBlock* block) {
  int rc = pthread_mutex_lock(&block->mutex);
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&block->mutex);
    rc = 0;
  }
  return rc == 0;
}

void Unlock(EventBlock* block) { pthread_mutex_unlock(&block->mutex); }

bool ProcessAlive(std::int32_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// A free slot, reclaiming those of waiters whose process has died; -1 when
// all are taken. Called locked.
int ClaimSlot(EventBlock* block) {
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = block->slots[i];
    if (slot.state != kSlotFree && !ProcessAlive(slot.pid)) slot.state = kSlotFree;
    if (slot.state == kSlotFree) return i;
  }
  return -1;
}

// The oldest slot whose waiter is alive; -1 when there is none. Called locked.
int OldestWaiter(EventBlock* block) {
  int oldest = -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = block->slots[i];
    if (slot.state != kSlotWaiting) continue;
    if (!ProcessAlive(slot.pid)) {
      slot.state = kSlotFree;
      continue;
    }
    if (oldest == -1 || slot.ticket < block->slots[oldest].ticket) oldest = i;
  }
  return oldest;
}

EventBlock* MapBlock(int fd) {
  void* p = mmap(nullptr, sizeof(EventBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<EventBlock*>(p);
}

// Called by the creator on the zero-filled block before anyone may use it.
std::uint32_t InitBlock(EventBlock* block, bool manualReset, bool initialState) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return static_cast<std::uint32_t>(rc);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  rc = pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return static_cast<std::uint32_t>(rc);
  block->manualReset = manualReset ? 1u : 0u;
  block->signaled = initialState ? 1u : 0u;
  block->nextTicket = 0;
  block->ready.store(1, std::memory_order_release);
  return 0;
}

// Opens the block of an existing name and waits for its creator to finish
// it. ENOENT when the name went away meanwhile.
EventBlock* OpenBlock(const std::string& name, std::uint32_t* error) {
  int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd == -1) {
    posix::StoreErrno(error);
    return nullptr;
  }
  const std::uint64_t deadline = posix::MonotonicNowMs() + kReadyWaitMs;
  EventBlock* block = nullptr;
  for (;;) {
    struct stat st{};
    if (fstat(fd, &st) != 0) {
      posix::StoreErrno(error);
      break;
    }
    // The creator sizes the object before it initialises it.
    if (st.st_size >= static_cast<off_t>(sizeof(EventBlock))) {
      if (block == nullptr) block = MapBlock(fd);
      if (block == nullptr) {
        posix::StoreErrno(error);
        break;
      }
      if (block->ready.load(std::memory_order_acquire) == 1) {
        posix::CloseFd(fd);
        return block;
      }
    }
    if (posix::MonotonicNowMs() >= deadline) {
      posix::SetError(error, kErrorTimeout);
      break;
    }
    SleepMs(1);
  }
  if (block != nullptr) munmap(block, sizeof(EventBlock));
  posix::CloseFd(fd);
  return nullptr;
}

}  // namespace

struct NamedEvent::Impl {
  EventBlock* block;
  std::string name;
  bool creator;  // removes the name at Close
};

NamedEvent::NamedEvent() noexcept = default;
NamedEvent::~NamedEvent() { Close(); }
NamedEvent::NamedEvent(NamedEvent&&) noexcept = default;

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

NamedEvent NamedEvent::CreateOrOpen(const char16_t* name, bool manualReset, bool initialState,
                                    std::uint32_t* error) {
  NamedEvent event;
  if (name == nullptr || name[0] == u'\0') {
    posix::SetError(error, kErrorInvalidArgument);
    return event;
  }
  const std::string shmName = posix::SharedMemoryName(kPrefix, name);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd != -1) {
      EventBlock* block = nullptr;
      std::uint32_t code = 0;
      if (ftruncate(fd, sizeof(EventBlock)) != 0 || (block = MapBlock(fd)) == nullptr) {
        code = posix::StoreErrno(nullptr);
      } else {
        code = InitBlock(block, manualReset, initialState);
      }
      posix::CloseFd(fd);
      if (code != 0) {
        if (block != nullptr) munmap(block, sizeof(EventBlock));
        shm_unlink(shmName.c_str());
        posix::SetError(error, code);
        return event;
      }
      event.impl_.reset(new Impl{block, shmName, true});
      return event;
    }
    if (errno != EEXIST) {
      posix::StoreErrno(error);
      return event;
    }
    std::uint32_t code = 0;
    EventBlock* block = OpenBlock(shmName, &code);
    if (block != nullptr) {
      event.impl_.reset(new Impl{block, shmName, false});
      return event;
    }
    if (code != ENOENT) {
      posix::SetError(error, code);
      return event;
    }
    // The creator removed the name between our two opens: create it anew.
  }
  posix::SetError(error, EEXIST);
  return event;
}

bool NamedEvent::Wait(std::uint32_t timeoutMs) {
  if (impl_ == nullptr) return false;
  EventBlock* block = impl_->block;
  const std::uint64_t start = posix::MonotonicNowMs();
  if (!Lock(block)) return false;
  if (block->signaled != 0) {
    if (block->manualReset == 0) block->signaled = 0;
    Unlock(block);
    return true;
  }
  if (timeoutMs == 0) {
    Unlock(block);
    return false;
  }
  int slot = -1;
  if (block->manualReset == 0) {
    slot = ClaimSlot(block);
    if (slot != -1) {
      block->slots[slot] = Slot{static_cast<std::int32_t>(getpid()), kSlotWaiting,
                                block->nextTicket++};
    }
  }
  for (;;) {
    const std::uint32_t seen = block->wakeSeq.load(std::memory_order_acquire);
    Unlock(block);
    std::uint64_t left = kInfinite;
    if (timeoutMs != kInfinite) {
      const std::uint64_t elapsed = posix::MonotonicNowMs() - start;
      left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
    }
    if (left > 0) FutexWait(block, seen, left);
    // If the lock is lost for good, so is the event; the slot goes with it.
    if (!Lock(block)) return false;
    bool taken = false;
    if (slot != -1 && block->slots[slot].state == kSlotGranted) {
      taken = true;
    } else if (block->signaled != 0) {
      if (block->manualReset == 0) block->signaled = 0;
      taken = true;
    }
    const bool expired =
        timeoutMs != kInfinite && posix::MonotonicNowMs() - start >= timeoutMs;
    if (taken || expired) {
      if (slot != -1) block->slots[slot].state = kSlotFree;
      Unlock(block);
      return taken;
    }
  }
}

bool NamedEvent::Set() {
  if (impl_ == nullptr) return false;
  EventBlock* block = impl_->block;
  if (!Lock(block)) return false;
  const int waiter = block->manualReset == 0 ? OldestWaiter(block) : -1;
  if (waiter != -1) {
    block->slots[waiter].state = kSlotGranted;
  } else {
    block->signaled = 1;
  }
  block->wakeSeq.fetch_add(1, std::memory_order_release);
  Unlock(block);
  FutexWakeAll(block);
  return true;
}

void NamedEvent::Close() noexcept {
  if (impl_ == nullptr) return;
  munmap(impl_->block, sizeof(EventBlock));
  if (impl_->creator) shm_unlink(impl_->name.c_str());
  impl_.reset();
}

void NamedEvent::RemoveName(const char16_t* name) noexcept {
  if (name == nullptr || name[0] == u'\0') return;
  shm_unlink(posix::SharedMemoryName(kPrefix, name).c_str());
}

}  // namespace platform
