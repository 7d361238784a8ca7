/*
 * Checks how frames pass from a producer to a consumer through a pool of two buffers, and how one
 * buffer keeps its pixels. A producer acquires a buffer, stores pixels in it and pushes it as
 * ready; the consumer takes the oldest ready one and gives it back when done. When no buffer is
 * free, acquiring takes over the oldest ready frame, so the producer loses old pictures instead of
 * waiting, but a buffer the consumer holds stays out of reach. Size, pixels and the optional
 * record belong to the buffer and travel with it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include <cstdint>
#include <vector>

#include "session/FramePool.h"

namespace {

// Four bytes per pixel, all set to `fill`, so that a test can tell frames apart by their first
// byte.
std::vector<unsigned char> Frame(int width, int height, unsigned char fill) {
  return std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 4, fill);
}

// Stores a copy of `pixels`, as the library stores a frame it copies.
void StoreCopy(FrameBuffer& buffer, int width, int height, const std::vector<unsigned char>& pixels) {
  buffer.Store(width, height, [&pixels](unsigned char* to, std::size_t bytes) {
    std::memcpy(to, pixels.data(), std::min(bytes, pixels.size()));
    return true;
  });
}

// One full producer turn. A failed ASSERT_NE leaves this helper but not the test that called it,
// which then goes on without the frame.
void Produce(FramePool& pool, int width, int height, unsigned char fill) {
  FrameBuffer* buffer = pool.AcquireForWrite();
  ASSERT_NE(buffer, nullptr);
  const auto pixels = Frame(width, height, fill);
  StoreCopy(*buffer, width, height, pixels);
  pool.PushReady(buffer);
}

TEST(FramePool, NewPoolHasTwoFreeBuffersAndNothingReady) {
  FramePool pool;
  EXPECT_EQ(pool.TakeReady(), nullptr);
  FrameBuffer* a = pool.AcquireForWrite();
  FrameBuffer* b = pool.AcquireForWrite();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Both buffers are with the writer and none is ready, so there is nothing to take over and the
  // pool returns null.
  EXPECT_EQ(pool.AcquireForWrite(), nullptr);
  EXPECT_EQ(a->pixels(), nullptr);
  EXPECT_EQ(a->width(), 0);
}

TEST(FramePool, ThreeFramesBeforeTheConsumerDropTheOldest) {
  FramePool pool;
  Produce(pool, 2, 2, 1);
  Produce(pool, 2, 2, 2);
  // Frames 1 and 2 fill both buffers, so this third one takes over the buffer of frame 1. The
  // consumer then gets 2 and 3, in that order.
  Produce(pool, 2, 2, 3);
  FrameBuffer* first = pool.TakeReady();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pixels()[0], 2);
  pool.GiveBack(first);
  FrameBuffer* second = pool.TakeReady();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->pixels()[0], 3);
  pool.GiveBack(second);
  EXPECT_EQ(pool.TakeReady(), nullptr);
}

TEST(FramePool, ProducerNeverWaitsWhileConsumerHoldsOne) {
  FramePool pool;
  Produce(pool, 1, 1, 1);
  FrameBuffer* held = pool.TakeReady();
  ASSERT_NE(held, nullptr);
  // With one buffer held, the other serves all four frames: 2 goes into it while it is free, then
  // 3, 4 and 5 each replace the ready frame before them.
  for (unsigned char i = 2; i < 6; ++i) Produce(pool, 1, 1, i);  // always finds a buffer
  EXPECT_EQ(held->pixels()[0], 1) << "the buffer being delivered must not be overwritten";
  pool.GiveBack(held);
  FrameBuffer* newest = pool.TakeReady();
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->pixels()[0], 5);
}

TEST(FrameBuffer, ReallocatesOnlyWhenTheSizeChanges) {
  FrameBuffer buffer;
  const auto small = Frame(4, 3, 7);
  StoreCopy(buffer, 4, 3, small);
  const unsigned char* block = buffer.pixels();
  ASSERT_NE(block, nullptr);
  StoreCopy(buffer, 4, 3, small);
  EXPECT_EQ(buffer.pixels(), block) << "same size must reuse the block";
  const auto wide = Frame(3, 4, 9);  // same byte count, other shape
  StoreCopy(buffer, 3, 4, wide);
  EXPECT_EQ(buffer.width(), 3);
  EXPECT_EQ(buffer.height(), 4);
  // Both shapes need 4 * 3 * 4 = 48 bytes, so index 47 is the last byte and shows that the copy
  // filled the whole block.
  EXPECT_EQ(buffer.pixels()[47], 9);
}

}  // namespace

namespace {

TEST(FrameBuffer, ACopyThatFailsLeavesTheBufferEmpty) {
  FrameBuffer buffer;
  const auto frame = Frame(4, 3, 7);
  StoreCopy(buffer, 4, 3, frame);
  // The buffer holds a good frame of the same size beforehand. A failed copy may have overwritten
  // part of it, so Store must drop the old picture too rather than leave a mix of both.
  const bool stored = buffer.Store(4, 3, [](unsigned char* to, std::size_t bytes) {
    std::memset(to, 0, bytes / 2);
    return false;  // the source went away halfway
  });
  EXPECT_FALSE(stored);
  EXPECT_EQ(buffer.pixels(), nullptr);
  EXPECT_EQ(buffer.width(), 0);
  EXPECT_EQ(buffer.height(), 0);
}

TEST(FramePool, AcquireSaysWhenItTakesOverAReadyFrame) {
  FramePool pool;
  // Starting from true proves that the call itself writes false when it hands out a free buffer.
  bool dropped = true;
  FrameBuffer* a = pool.AcquireForWrite(&dropped);
  EXPECT_FALSE(dropped);
  pool.PushReady(a);
  FrameBuffer* b = pool.AcquireForWrite(&dropped);
  EXPECT_FALSE(dropped);
  pool.PushReady(b);
  // Both buffers are ready now, and `a` was pushed first, so it is the one taken over.
  EXPECT_EQ(pool.AcquireForWrite(&dropped), a);
  EXPECT_TRUE(dropped);
}

TEST(FramePool, TheRecordTravelsWithItsFrame) {
  FramePool pool;
  FrameRecord record = NewFrameRecord();
  record.sequence = 41;
  FrameBuffer* with = pool.AcquireForWrite();
  StoreCopy(*with, 2, 2, Frame(2, 2, 1));
  with->SetRecord(&record, 1000);
  pool.PushReady(with);
  FrameBuffer* without = pool.AcquireForWrite();
  StoreCopy(*without, 2, 2, Frame(2, 2, 2));
  without->SetRecord(nullptr, 2000);
  pool.PushReady(without);
  FrameBuffer* first = pool.TakeReady();
  ASSERT_NE(first->record(), nullptr);
  EXPECT_EQ(first->record()->sequence, 41);
  EXPECT_EQ(first->takenUs(), 1000);
  pool.GiveBack(first);
  FrameBuffer* second = pool.TakeReady();
  EXPECT_EQ(second->record(), nullptr);
  EXPECT_EQ(second->takenUs(), 2000);
  pool.GiveBack(second);
  // The buffer that carried a record carries none once refilled without.
  FrameBuffer* again = pool.AcquireForWrite();
  // The check below means something only on the buffer that had the record. Both are free here,
  // and the pool is expected to hand out the one given back first.
  ASSERT_EQ(again, first);
  again->SetRecord(nullptr, 3000);
  EXPECT_EQ(again->record(), nullptr);
}

}  // namespace
