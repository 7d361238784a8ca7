// The POSIX event's shared block as a hostile peer may leave it: whatever
// is written into it, Wait and Set return within their bounds and a later
// create-or-open by name works or fails, never hangs. Linux only: the test
// writes into the object file behind the event, as a player process can.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Errors.h"
#include "platform/Event.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/posix/PosixUtil.h"
#include "tests/support/Wait.h"

namespace {

using platform::posix::kEventPrefix;
constexpr std::uint32_t kBoundMs = 20000;

std::u16string UniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return platform::Utf8ToUtf16("ozq-t-" + std::to_string(platform::CurrentProcessId()) + "-" +
                               std::to_string(++counter) + "-" + what);
}

// Runs `body` on a thread of its own and ends the whole run when it has not
// returned within kBoundMs: a hung Wait cannot be stopped from outside.
template <typename Body>
void Bounded(const char* what, Body body) {
  if (!support::RunBounded(body, kBoundMs)) {
    std::fprintf(stderr, "%s did not return within %u ms\n", what, kBoundMs);
    std::abort();
  }
}

// Maps the object file behind the event and lets `write` scribble on all of it.
template <typename Write>
void WriteBlock(const std::u16string& name, Write write) {
  std::uint32_t error = 0;
  int fd = platform::posix::OpenObjectFile(kEventPrefix, name.c_str(), &error);
  ASSERT_NE(fd, -1) << "error " << error;
  struct stat st{};
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  ASSERT_GE(size, 8u);
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  platform::posix::CloseFd(fd);
  ASSERT_NE(block, MAP_FAILED);
  write(static_cast<unsigned char*>(block), size);
  munmap(block, size);
}

void Fill(unsigned char* block, std::size_t size, unsigned char byte, bool keepReadyWord) {
  const std::size_t from = keepReadyWord ? 4 : 0;
  std::memset(block + from, byte, size - from);
}

struct Garbage {
  const char* what;
  void (*write)(unsigned char* block, std::size_t size);
  bool keepsReadyWord;
  bool handsOverAfter;  // a Set still reaches a Wait once the garbage is used up
};

const Garbage kGarbage[] = {
    {"every byte 0xFF", [](unsigned char* b, std::size_t n) { Fill(b, n, 0xFF, false); }, false,
     false},
    {"every byte 0x00", [](unsigned char* b, std::size_t n) { Fill(b, n, 0x00, false); }, false,
     false},
    {"every byte but the ready word 0xFF",
     [](unsigned char* b, std::size_t n) { Fill(b, n, 0xFF, true); }, true, true},
    {"every byte but the ready word 0x5A",
     [](unsigned char* b, std::size_t n) { Fill(b, n, 0x5A, true); }, true, true},
    // A robust process-shared lock held by a live process with waiters, as
    // it would sit right after the first two words.
    {"a held lock after the header",
     [](unsigned char* b, std::size_t n) {
       const std::uint32_t pid = platform::CurrentProcessId();
       const std::uint32_t words[] = {pid | 0x80000000u, 1, pid, 1, 0x90, 0, 0, 0, 0, 0};
       ASSERT_GE(n, 8 + sizeof(words));
       std::memcpy(b + 8, words, sizeof(words));
     },
     true, true},
    // Every 64-bit word past the ready word names this live process as a
    // waiter: a Set may go to a fake waiter for good, but nothing may hang.
    {"live fake waiters everywhere",
     [](unsigned char* b, std::size_t n) {
       const std::uint64_t word =
           static_cast<std::uint64_t>(platform::CurrentProcessId()) << 32 | 2u;
       for (std::size_t at = 8; at + 8 <= n; at += 8) std::memcpy(b + at, &word, 8);
     },
     true, false},
};

TEST(EventBlockWrittenByAPeer, WaitAndSetReturnAndTheNameStillOpensOrFails) {
  for (const Garbage& g : kGarbage) {
    SCOPED_TRACE(g.what);
    const std::u16string name = UniqueName("ev");
    std::uint32_t error = 0;
    platform::NamedEvent event =
        platform::NamedEvent::CreateOrOpen(name.c_str(), false, false, &error);
    ASSERT_TRUE(event) << "error " << error;

    // A waiter already in its Wait, holding a slot, when the block is hit.
    std::atomic<bool> waiterDone{false};
    std::thread waiter([&] {
      event.Wait(2000);
      waiterDone = true;
    });
    platform::SleepMs(100);
    WriteBlock(name, g.write);

    bool set = false, second = false;
    Bounded("Wait and Set on the written block", [&] {
      event.Wait(200);
      set = event.Set();
      second = event.Wait(200);
      waiter.join();
    });
    EXPECT_TRUE(waiterDone);
    if (!g.keepsReadyWord) {
      // The block is no longer an event: this owner fails at once from now on.
      EXPECT_FALSE(set);
      EXPECT_FALSE(second);
    } else {
      EXPECT_TRUE(set);
    }

    if (g.handsOverAfter) {
      bool handedOver = false, again = true;
      Bounded("a later hand-off", [&] {
        for (int i = 0; i < 100 && event.Wait(0); ++i) {
        }
        event.Set();
        handedOver = event.Wait(200);
        again = event.Wait(0);
      });
      EXPECT_TRUE(handedOver);
      EXPECT_FALSE(again);
    }

    platform::NamedEvent reopened;
    Bounded("create-or-open of the written name", [&] {
      error = 0;
      reopened = platform::NamedEvent::CreateOrOpen(name.c_str(), false, false, &error);
    });
    if (!g.keepsReadyWord) {
      EXPECT_FALSE(reopened);
      EXPECT_EQ(error, platform::kErrorTimeout);
      continue;
    }
    ASSERT_TRUE(reopened) << "error " << error;
    if (g.handsOverAfter) {
      bool taken = false;
      Bounded("Set through the reopened event", [&] {
        reopened.Set();
        taken = event.Wait(200);
      });
      EXPECT_TRUE(taken);
    }
  }
}

TEST(EventBlockWrittenByAPeer, ObjectSmallerThanTheBlockIsRefused) {
  const std::u16string name = UniqueName("small");
  std::uint32_t error = 0;
  int fd = platform::posix::CreateObjectFile(kEventPrefix, name.c_str(), 8, &error);
  ASSERT_NE(fd, -1) << "error " << error;
  platform::posix::CloseFd(fd);
  platform::NamedEvent event;
  Bounded("create-or-open of a small object", [&] {
    error = 0;
    event = platform::NamedEvent::CreateOrOpen(name.c_str(), false, false, &error);
  });
  EXPECT_FALSE(event);
  EXPECT_EQ(error, platform::kErrorInvalidArgument);
  platform::NamedEvent::RemoveName(name.c_str());
}

}  // namespace

namespace {

// A peer shrinks the object under an event we have open: what we had mapped
// reads as zeros from then on, so the event is broken, and no access faults.
TEST(EventBlockWrittenByAPeer, ObjectShrunkUnderAnOpenEventBreaksItWithoutAFault) {
  // Cut to nothing, the whole page goes. (Cut within the page, the words
  // past the cut read as zero, which is any garbage a peer may write.)
  for (const off_t size : {off_t{0}}) {
    const std::u16string name = UniqueName("shrunk");
    std::uint32_t error = 0;
    platform::NamedEvent event =
        platform::NamedEvent::CreateOrOpen(name.c_str(), false, true, &error);
    ASSERT_TRUE(event) << error;
    ASSERT_TRUE(event.Wait(0));
    int fd = platform::posix::OpenObjectFile(kEventPrefix, name.c_str(), &error);
    ASSERT_NE(fd, -1) << error;
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    Bounded("Wait and Set on a shrunk event", [&] {
      EXPECT_FALSE(event.Set());
      EXPECT_FALSE(event.Wait(100));
    });
    event.Close();
  }
}

}  // namespace
