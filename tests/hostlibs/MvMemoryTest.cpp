/*
 * Checks the size, growth and refusal rules of two kinds of memory block: pointer blocks, which
 * stay where they are, and handles, whose block may move while unlocked. A handle points to a
 * master pointer, so the tests read contents through *handle again after a resize. Blocks are
 * disposed at the end of the test that made them.
 */
#include "Mv/MvMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

bool AllZero(const char* bytes, int32_t size) {
  return std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
}

TEST(MvMemory, PointerBlocksKeepTheirSizeAndNeverMove) {
  MvPtr ptr = MvNewPtr(100);
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(MvGetPtrSize(ptr), 100);
  std::memset(ptr, 0x5A, 100);
  EXPECT_EQ(MvSetPtrSize(ptr, 10), kMvNoErr);
  EXPECT_EQ(MvGetPtrSize(ptr), 10);
  EXPECT_EQ(MvSetPtrSize(ptr, 100), kMvNoErr) << "back within the block's own space";
  // The refused growth to 16 MiB must leave the block as it was, which the size of 100 and the
  // last byte then confirm.
  EXPECT_EQ(MvSetPtrSize(ptr, 1 << 24), kMvErrNoMemory) << "a pointer block cannot move to grow";
  EXPECT_EQ(MvGetPtrSize(ptr), 100);
  EXPECT_EQ(ptr[99], 0x5A);
  MvDisposePtr(ptr);

  MvPtr cleared = MvNewPtrClear(4096);
  ASSERT_NE(cleared, nullptr);
  EXPECT_TRUE(AllZero(cleared, 4096));
  MvDisposePtr(cleared);

  MvPtr empty = MvNewPtr(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(MvGetPtrSize(empty), 0);
  MvDisposePtr(empty);
}

TEST(MvMemory, BadArgumentsAreRefused) {
  EXPECT_EQ(MvNewPtr(-1), nullptr);
  EXPECT_EQ(MvNewHandleClear(-5), nullptr);
  // The size calls return the error code in place of a size, so a caller has to tell the two
  // apart.
  EXPECT_EQ(MvGetPtrSize(nullptr), kMvErrInvalidBlock);
  EXPECT_EQ(MvSetPtrSize(nullptr, 4), kMvErrInvalidBlock);
  EXPECT_EQ(MvGetHandleSize(nullptr), kMvErrInvalidBlock);
  EXPECT_EQ(MvSetHandleSize(nullptr, 4), kMvErrInvalidBlock);
  MvDisposePtr(nullptr);
  MvDisposeHandle(nullptr);
  MvHLock(nullptr);
  MvHUnlock(nullptr);

  MvHandle handle = MvNewHandle(8);
  EXPECT_EQ(MvSetHandleSize(handle, -1), kMvErrInvalidBlock);
  EXPECT_EQ(MvGetHandleSize(handle), 8);
  MvDisposeHandle(handle);
}

TEST(MvMemory, AnUnlockedHandleGrowsKeepingItsContents) {
  MvHandle handle = MvNewHandleClear(16);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(AllZero(*handle, 16));
  for (int i = 0; i < 16; ++i) (*handle)[i] = static_cast<char>(i);

  ASSERT_EQ(MvSetHandleSize(handle, 1 << 20), kMvNoErr);
  EXPECT_EQ(MvGetHandleSize(handle), 1 << 20);
  // A copy of *handle taken before the resize could point at the old block.
  for (int i = 0; i < 16; ++i) ASSERT_EQ((*handle)[i], i) << "the master pointer follows the block";
  (*handle)[(1 << 20) - 1] = 7;  // the whole new size is usable

  ASSERT_EQ(MvSetHandleSize(handle, 4), kMvNoErr);
  EXPECT_EQ(MvGetHandleSize(handle), 4);
  EXPECT_EQ((*handle)[3], 3);
  MvDisposeHandle(handle);
}

TEST(MvMemory, ALockedHandlesBlockDoesNotMove) {
  MvHandle handle = MvNewHandle(64);
  ASSERT_NE(handle, nullptr);
  std::memset(*handle, 0x33, 64);
  MvHLock(handle);
  // Two locks are undone by the single MvHUnlock below, after which the block can grow again.
  MvHLock(handle);  // a flag, not a count
  char* pinned = *handle;

  EXPECT_EQ(MvSetHandleSize(handle, 1 << 20), kMvErrNoMemory);
  EXPECT_EQ(*handle, pinned);
  EXPECT_EQ(MvGetHandleSize(handle), 64);
  EXPECT_EQ(MvSetHandleSize(handle, 32), kMvNoErr) << "shrinking needs no move";
  EXPECT_EQ(*handle, pinned);
  EXPECT_EQ(MvGetHandleSize(handle), 32);

  MvHUnlock(handle);
  EXPECT_EQ(MvSetHandleSize(handle, 1 << 20), kMvNoErr);
  EXPECT_EQ((*handle)[31], 0x33);
  MvDisposeHandle(handle);
}

}  // namespace
