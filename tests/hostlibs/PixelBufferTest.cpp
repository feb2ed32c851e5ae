/*
 * Checks the life of a pixel buffer: creation with cleared pixels and padded rows, refusal of
 * unusable bounds, calls on a null buffer, and the search for pixels with alpha. Coordinates
 * follow the bounds given at creation, which need not start at zero.
 */
#include "VF/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t* PixelAddress(MvPixHandle buffer, int32_t x, int32_t y) {
  RECT bounds;
  mpixGetBounds(buffer, &bounds);
  return reinterpret_cast<uint32_t*>(static_cast<char*>(mpixGetPixels(buffer)) +
                                     (y - bounds.top) * mpixGetRowbytes(buffer) +
                                     (x - bounds.left) * 4);
}

TEST(PixelBuffer, BoundsRowBytesAndClearedPixels) {
  // Row bytes are width * 4 taken up to a multiple of 16: 5 pixels need 20 bytes and get 32, 3
  // need 12 and get 16, and 100 need exactly 400.
  const struct {
    RECT bounds;
    int32_t rowBytes;
  } kCases[] = {{{0, 0, 4, 3}, 16}, {{0, 0, 5, 2}, 32}, {{-10, 20, -7, 21}, 16}, {{3, 4, 103, 5}, 400}};
  for (const auto& c : kCases) {
    MvPixHandle buffer = mpixNew(&c.bounds);
    ASSERT_NE(buffer, nullptr);
    RECT bounds{};
    mpixGetBounds(buffer, &bounds);
    EXPECT_EQ(bounds.left, c.bounds.left);
    EXPECT_EQ(bounds.top, c.bounds.top);
    EXPECT_EQ(bounds.right, c.bounds.right);
    EXPECT_EQ(bounds.bottom, c.bounds.bottom);
    EXPECT_EQ(mpixGetRowbytes(buffer), c.rowBytes);
    const int32_t height = c.bounds.bottom - c.bounds.top;
    const char* bytes = static_cast<const char*>(mpixGetPixels(buffer));
    // The loop covers the padding at the end of the rows as well as the pixels.
    for (int32_t i = 0; i < c.rowBytes * height; ++i) ASSERT_EQ(bytes[i], 0);
    EXPECT_EQ(mpixGetPixelAspectRatio(buffer), 0x00010001u);
    mpixDispose(buffer);
  }
}

TEST(PixelBuffer, RefusesEmptyOrHugeBounds) {
  // The fourth needs 2^34 bytes, and the width of the last, 4294967295, does not fit in an
  // int32_t. The third has its right edge left of its left edge.
  const RECT kBad[] = {{0, 0, 0, 5}, {0, 0, 5, 0}, {4, 0, 2, 2}, {0, 0, 65536, 65536},
                       {-2147483647 - 1, 0, 2147483647, 1}};
  for (const RECT& bounds : kBad) EXPECT_EQ(mpixNew(&bounds), nullptr);
  EXPECT_EQ(mpixNew(nullptr), nullptr);

  // Starts at 1 so that a call which wrote nothing would be noticed.
  RECT bounds{1, 1, 1, 1};
  mpixGetBounds(nullptr, &bounds);
  EXPECT_EQ(bounds.right, 0);
  EXPECT_EQ(mpixGetPixels(nullptr), nullptr);
  EXPECT_EQ(mpixGetRowbytes(nullptr), 0);
  EXPECT_EQ(mpixLockPixels(nullptr), 0);
  EXPECT_EQ(mpixGetPixelAspectRatio(nullptr), 0u);
  mpixUnlockPixels(nullptr);
  mpixDispose(nullptr);
}

TEST(PixelBuffer, LockedPixelsStayPutAndAlphaBoundsFindOpaquePixels) {
  const RECT area{10, 10, 20, 16};
  MvPixHandle buffer = mpixNew(&area);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(mpixLockPixels(buffer), 1);
  void* pixels = mpixGetPixels(buffer);

  RECT found{};
  EXPECT_EQ(mpixGetAlphaBounds(buffer, &found), 0);
  EXPECT_EQ(found.left, 10);
  EXPECT_EQ(found.right, 10);
  EXPECT_EQ(found.top, 10);
  EXPECT_EQ(found.bottom, 10);

  *PixelAddress(buffer, 12, 11) = 0x01000000;  // alpha only
  *PixelAddress(buffer, 17, 14) = 0xFF00FF00;
  *PixelAddress(buffer, 19, 10) = 0x00FFFFFF;  // transparent, ignored
  // The result is half open: the outermost pixels (12, 11) and (17, 14) give right = 17 + 1 and
  // bottom = 14 + 1. Counting the transparent pixel would have given top 10 and right 20.
  EXPECT_EQ(mpixGetAlphaBounds(buffer, &found), 1);
  EXPECT_EQ(found.left, 12);
  EXPECT_EQ(found.top, 11);
  EXPECT_EQ(found.right, 18);
  EXPECT_EQ(found.bottom, 15);

  EXPECT_EQ(mpixGetPixels(buffer), pixels);
  mpixUnlockPixels(buffer);
  mpixDispose(buffer);
}

}  // namespace
