#ifdef _WIN32
#error "POSIX backend compiled for Windows"
#endif

// The named event is a small shared block of words that every process using
// it may write, the player process included. It holds no lock: a peer can
// hold any lock kept in memory it can write (write a fake owner, or die
// holding it), and our thread would then block for ever. Every word is
// accessed with single atomic operations only, and whatever a peer writes
// can at worst lose or invent a signal, never block us or fault us.
//
// Hand-off of an auto-reset event: a waiter claims a slot (Free ->
// Claiming, with its pid in the same word), writes its ticket, marks the
// slot Waiting and only then looks at `signaled`. Set grants the oldest live
// Waiting slot by compare-and-swap Waiting -> Granted, and sets `signaled`
// only when it finds none; so a granted waiter owns the event and neither
// the setter nor a newcomer can take it first. A waiter that gives up frees
// its slot by Waiting -> Free; if that fails because it was granted
// meanwhile, the event is its own and the wait succeeds. A waiter that finds
// itself with both a grant and the `signaled` token passes one on as a Set
// would. Waiters sleep on a shared word bumped by every Set, but never longer
// than kRecheckMs at a time, so a lost wake-up or a garbage word there only
// delays them.

#include "platform/Event.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/Errors.h"
#include "platform/Thread.h"
#include "platform/posix/FaultGuard.h"
#include "platform/posix/PosixUtil.h"
#include "platform/posix/Port.h"

namespace platform {

namespace {

constexpr const char* kPrefix = posix::kEventPrefix;
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
// How long an opener waits for the creator to finish the block.
constexpr std::uint64_t kReadyWaitMs = 1000;
constexpr int kCreateAttempts = 5;
// The longest single sleep of a waiter before it looks at the block again.
constexpr std::uint64_t kRecheckMs = 50;
constexpr std::uint32_t kMagic = 0x4f5a5145u;  // "OZQE": the creator has set up the block

// A slot's owner word is pid << 32 | state, so that a slot is claimed
// together with its pid in one compare-and-swap. A free slot is all zero.
enum SlotState : std::uint32_t {
  kSlotFree = 0,
  kSlotClaiming = 1,  // pid set, ticket being written
  kSlotWaiting = 2,
  kSlotGranted = 3,   // Set handed the event to this waiter
};
constexpr int kSlots = 16;

struct Slot {
  std::atomic<std::uint64_t> owner;
  std::atomic<std::uint64_t> ticket;  // lower is older
};

struct EventBlock {
  std::atomic<std::uint32_t> ready;  // kMagic once the creator has set up the rest
  std::atomic<std::uint32_t> wakeSeq;  // the word waiters sleep on, bumped by every Set
  std::atomic<std::uint32_t> manualReset;
  std::atomic<std::uint32_t> signaled;
  std::atomic<std::uint64_t> nextTicket;
  // More simultaneous waiters than slots wait for `signaled` alone.
  Slot slots[kSlots];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free,
              "shared words must be plain memory");
static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "the block's layout is shared with other processes");

std::uint64_t OwnerWord(std::int32_t pid, SlotState state) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32 | state;
}
std::int32_t OwnerPid(std::uint64_t word) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32));
}
std::uint32_t OwnerState(std::uint64_t word) { return static_cast<std::uint32_t>(word); }


// True when the word belongs to nobody who can still use it: a dead
// process, or a value no owner writes. A live Claiming owner is mid-claim.
bool Stale(std::uint64_t word) {
  const std::uint32_t state = OwnerState(word);
  if (state != kSlotClaiming && state != kSlotWaiting && state != kSlotGranted) return true;
  return !posix::ProcessExists(OwnerPid(word));
}

// ----------------------------------------------------------------------
// Only the functions of this section touch the mapped block; each returns
// as soon as it has done its few bounded steps, so a fault guard can wrap
// every call of them. None loops on anything a peer writes beyond a fixed
// number of rounds.

EventBlock* MapBlock(int fd) {
  void* p = mmap(nullptr, sizeof(EventBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<EventBlock*>(p);
}

// Called by the creator on the zero-filled block before anyone may use it.
void InitBlock(EventBlock* block, bool manualReset, bool initialState) {
  block->manualReset.store(manualReset ? 1u : 0u, std::memory_order_relaxed);
  block->signaled.store(initialState ? 1u : 0u, std::memory_order_relaxed);
  block->ready.store(kMagic, std::memory_order_release);
}

bool Intact(EventBlock* block) {
  return block->ready.load(std::memory_order_acquire) == kMagic;
}

bool ManualReset(EventBlock* block) {
  return block->manualReset.load(std::memory_order_relaxed) != 0;
}

std::uint32_t WakeSeq(EventBlock* block) { return block->wakeSeq.load(); }

// Takes the signal: reads it for a manual-reset event, consumes it for an
// auto-reset one. Any nonzero value counts as signalled.
bool TakeSignal(EventBlock* block, bool manual) {
  if (manual) return block->signaled.load() != 0;
  return block->signaled.exchange(0) != 0;
}

// Hands the event to the oldest live waiter, or leaves it signalled when
// there is none (always for a manual-reset event), then wakes the sleepers.
void Signal(EventBlock* block, bool manual) {
  bool granted = false;
  // Each failed round frees a stale slot or loses a race with a waiter that
  // left; a peer that keeps the slots changing only costs us the rounds.
  for (int round = 0; !manual && !granted && round < 2 * kSlots + 2; ++round) {
    int oldest = -1;
    std::uint64_t oldestWord = 0;
    std::uint64_t oldestTicket = 0;
    for (int i = 0; i < kSlots; ++i) {
      const std::uint64_t word = block->slots[i].owner.load();
      if (OwnerState(word) != kSlotWaiting) continue;
      const std::uint64_t ticket = block->slots[i].ticket.load();
      if (oldest == -1 || ticket < oldestTicket) {
        oldest = i;
        oldestWord = word;
        oldestTicket = ticket;
      }
    }
    if (oldest == -1) break;
    std::atomic<std::uint64_t>& owner = block->slots[oldest].owner;
    if (Stale(oldestWord)) {
      owner.compare_exchange_strong(oldestWord, 0);
      continue;
    }
    granted = owner.compare_exchange_strong(oldestWord,
                                            OwnerWord(OwnerPid(oldestWord), kSlotGranted));
  }
  if (!granted) block->signaled.store(1);
  block->wakeSeq.fetch_add(1);
  port::WakeSharedWord(&block->wakeSeq);
}

// Claims a slot for a waiter of process `pid`: index, or -1 when none is
// free (the waiter then waits for `signaled` alone). Slots of dead
// processes and garbage words are reclaimed on the way.
int ClaimSlot(EventBlock* block, std::int32_t pid) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kSlots; ++i) {
      Slot& slot = block->slots[i];
      std::uint64_t word = slot.owner.load();
      // Liveness costs a system call: only when the first pass found no room.
      if (word != 0 && pass == 1 && Stale(word) && slot.owner.compare_exchange_strong(word, 0)) {
        word = 0;
      }
      if (word != 0) continue;
      if (!slot.owner.compare_exchange_strong(word, OwnerWord(pid, kSlotClaiming))) continue;
      slot.ticket.store(block->nextTicket.fetch_add(1));
      std::uint64_t claiming = OwnerWord(pid, kSlotClaiming);
      // A peer may have overwritten the slot meanwhile; then it is not ours.
      if (slot.owner.compare_exchange_strong(claiming, OwnerWord(pid, kSlotWaiting))) return i;
    }
  }
  return -1;
}

enum class SlotView { kWaiting, kGranted, kLost };

SlotView ViewSlot(EventBlock* block, int slot, std::int32_t pid) {
  const std::uint64_t word = block->slots[slot].owner.load();
  if (word == OwnerWord(pid, kSlotWaiting)) return SlotView::kWaiting;
  if (word == OwnerWord(pid, kSlotGranted)) return SlotView::kGranted;
  return SlotView::kLost;
}

// Gives the slot back. kGranted when Set granted it before we could leave:
// the event is then ours. kLost when someone else overwrote it.
SlotView LeaveSlot(EventBlock* block, int slot, std::int32_t pid) {
  std::atomic<std::uint64_t>& owner = block->slots[slot].owner;
  std::uint64_t expected = OwnerWord(pid, kSlotWaiting);
  if (owner.compare_exchange_strong(expected, 0)) return SlotView::kWaiting;
  if (expected != OwnerWord(pid, kSlotGranted)) return SlotView::kLost;
  owner.compare_exchange_strong(expected, 0);
  return SlotView::kGranted;
}


// ----------------------------------------------------------------------

// Opens the block of an existing name and waits for its creator to finish
// it. ENOENT when the name went away meanwhile.
EventBlock* OpenBlock(const char16_t* name, std::uint32_t* error) {
  int fd = posix::OpenObjectFile(kPrefix, name, error);
  if (fd == -1) return nullptr;
  const std::uint64_t deadline = posix::MonotonicNowMs() + kReadyWaitMs;
  EventBlock* block = nullptr;
  for (;;) {
    struct stat st{};
    if (fstat(fd, &st) != 0) {
      posix::StoreErrno(error);
      break;
    }
    // The creator may size the object just after making it; an object that
    // stays too small is not an event of ours.
    const bool sized = st.st_size >= static_cast<off_t>(sizeof(EventBlock));
    if (sized) {
      if (block == nullptr) block = MapBlock(fd);
      if (block == nullptr) {
        posix::StoreErrno(error);
        break;
      }
      bool intact = false;
      {
        posix::FaultGuard guard(block, sizeof(EventBlock));
        intact = Intact(block);
      }
      if (intact) {
        posix::CloseFd(fd);
        return block;
      }
    }
    if (posix::MonotonicNowMs() >= deadline) {
      posix::SetError(error, sized ? kErrorTimeout : kErrorInvalidArgument);
      break;
    }
    SleepMs(1);
  }
  if (block != nullptr) munmap(block, sizeof(EventBlock));
  posix::CloseFd(fd);
  return nullptr;
}

}  // namespace

// Wait and Set may run on any threads at once: after open only `broken`
// changes here, and the block is shared words anyway.
struct NamedEvent::Impl {
  EventBlock* block;
  std::u16string name;
  bool creator;  // removes the name at Close
  // Read once at create or open: a peer that rewrites the word later
  // cannot turn our event into the other kind.
  bool manual;
  // Set once the block can no longer be trusted (its ready word was
  // overwritten, or touching it faulted); Wait and Set then fail at once.
  std::atomic<bool> broken{false};
  // The pid in our slots; read once, as getpid() is a system call.
  std::int32_t pid;

  ~Impl() {
    munmap(block, sizeof(EventBlock));
    if (creator) posix::RemoveObjectFile(kPrefix, name.c_str());
  }
};

void NamedEvent::ImplDeleter::operator()(Impl* impl) const noexcept { delete impl; }

// The owner of a block that is ours to use, created or opened.
NamedEvent::Impl* AdoptBlock(EventBlock* block, const char16_t* name, bool creator) {
  bool manual = false;
  {
    posix::FaultGuard guard(block, sizeof(EventBlock));
    manual = ManualReset(block);
  }
  return new NamedEvent::Impl{block, name, creator, manual, {false}, static_cast<std::int32_t>(getpid())};
}

NamedEvent NamedEvent::CreateOrOpen(const char16_t* name, bool manualReset, bool initialState,
                                    std::uint32_t* error) {
  NamedEvent event;
  if (name == nullptr || name[0] == u'\0') {
    posix::SetError(error, kErrorInvalidArgument);
    return event;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::uint32_t code = 0;
    EventBlock* block = nullptr;
    bool creator = false;
    int fd = posix::CreateObjectFile(kPrefix, name, sizeof(EventBlock), &code);
    if (fd != -1) {
      block = MapBlock(fd);
      if (block == nullptr) code = posix::StoreErrno(nullptr);
      posix::CloseFd(fd);
      if (block == nullptr) {
        posix::RemoveObjectFile(kPrefix, name);
        posix::SetError(error, code);
        return event;
      }
      {
        posix::FaultGuard guard(block, sizeof(EventBlock));
        InitBlock(block, manualReset, initialState);
      }
      creator = true;
    } else if (code == EEXIST) {
      block = OpenBlock(name, &code);
      // The creator removed the name between our two calls: create it anew.
      if (block == nullptr && code == ENOENT) continue;
    }
    if (block == nullptr) {
      posix::SetError(error, code);
      return event;
    }
    event.impl_.reset(AdoptBlock(block, name, creator));
    return event;
  }
  posix::SetError(error, EEXIST);
  return event;
}

NamedEvent NamedEvent::Open(const char16_t* name, std::uint32_t* error) {
  NamedEvent event;
  if (name == nullptr || name[0] == u'\0') {
    posix::SetError(error, kErrorInvalidArgument);
    return event;
  }
  std::uint32_t code = 0;
  EventBlock* block = OpenBlock(name, &code);
  if (block == nullptr) {
    posix::SetError(error, code);
    return event;
  }
  event.impl_.reset(AdoptBlock(block, name, false));
  return event;
}

// Every stretch that touches the block runs under a fault guard: a peer that
// shrinks the object makes the block read as zeros (no magic), never a
// SIGBUS. The sleeps run outside the guards, which stay short.
bool NamedEvent::Wait(std::uint32_t timeoutMs) {
  if (impl_ == nullptr || impl_->broken.load()) return false;
  EventBlock* block = impl_->block;
  const bool manual = impl_->manual;
  const std::int32_t pid = impl_->pid;
  const std::uint64_t start = posix::MonotonicNowMs();
  int slot = -1;
  {
    posix::FaultGuard guard(block, sizeof(EventBlock));
    if (!Intact(block)) {
      impl_->broken.store(true);
      return false;
    }
    if (TakeSignal(block, manual)) return true;
    if (timeoutMs == 0) return false;
    if (!manual) slot = ClaimSlot(block, pid);
  }
  for (;;) {
    std::uint32_t seen = 0;
    std::uint64_t left = kRecheckMs;
    {
      posix::FaultGuard guard(block, sizeof(EventBlock));
      // Read before looking, so a Set after our look ends the sleep below.
      seen = WakeSeq(block);
      if (!Intact(block)) {
        if (slot != -1) LeaveSlot(block, slot, pid);
        impl_->broken.store(true);
        return false;
      }
      if (slot != -1) {
        const SlotView view = ViewSlot(block, slot, pid);
        if (view == SlotView::kGranted) {
          LeaveSlot(block, slot, pid);
          return true;
        }
        if (view == SlotView::kLost) slot = -1;
      }
      if (TakeSignal(block, manual)) {
        // Granted as well: the second token goes on to the next waiter.
        if (slot != -1 && LeaveSlot(block, slot, pid) == SlotView::kGranted) Signal(block, false);
        return true;
      }
      if (timeoutMs != kInfinite) {
        const std::uint64_t elapsed = posix::MonotonicNowMs() - start;
        if (elapsed >= timeoutMs) {
          return slot != -1 && LeaveSlot(block, slot, pid) == SlotView::kGranted;
        }
        left = std::min<std::uint64_t>(timeoutMs - elapsed, kRecheckMs);
      }
    }
    // Spurious returns are fine: the loop looks at the block again.
    port::WaitOnSharedWord(&block->wakeSeq, seen, left);
  }
}

bool NamedEvent::Set() {
  if (impl_ == nullptr || impl_->broken.load()) return false;
  posix::FaultGuard guard(impl_->block, sizeof(EventBlock));
  if (!Intact(impl_->block)) {
    impl_->broken.store(true);
    return false;
  }
  Signal(impl_->block, impl_->manual);
  return true;
}


void NamedEvent::RemoveName(const char16_t* name) noexcept {
  if (name == nullptr || name[0] == u'\0') return;
  posix::RemoveObjectFile(kPrefix, name);
}

}  // namespace platform
