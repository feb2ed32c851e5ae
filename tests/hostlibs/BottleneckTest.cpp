/*
 * Checks scaling, quadrilateral mapping, channel lookup and convolution of pixels against small
 * images worked out by hand. A test fills a Buffer from a pixel list, passes its handle with
 * rectangles or corner lists to a call, then compares the result code and the target's pixels with
 * what it expects. Buffer owns the handle and leaves row padding out of its lists. Expected zeros
 * depend on a new buffer starting out cleared.
 */
#include "VF/Bottleneck.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Laid out as 0xAARRGGBB. The values differ from one another and from zero, so a misplaced or
// unwritten pixel shows in the comparison.
constexpr uint32_t A = 0xFF0000AA, B = 0xFF00BB00, C = 0xFFCC0000, D = 0x80DDDDDD;

// A pixel buffer owned by the test, filled row by row.
class Buffer {
 public:
  explicit Buffer(RECT bounds) : mBounds(bounds), mHandle(mpixNew(&bounds)) {}
  // The list must supply at least width times height values, since the iterator advances without a
  // check against its end.
  Buffer(RECT bounds, std::initializer_list<uint32_t> pixels) : Buffer(bounds) {
    auto it = pixels.begin();
    for (int32_t y = bounds.top; y < bounds.bottom; ++y)
      for (int32_t x = bounds.left; x < bounds.right; ++x) Set(x, y, *it++);
  }
  ~Buffer() { mpixDispose(mHandle); }
  // A copy would hold the same handle, and both destructors would dispose it.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  MvPixHandle Handle() const { return mHandle; }
  uint32_t Get(int32_t x, int32_t y) const { return *Address(x, y); }
  void Set(int32_t x, int32_t y, uint32_t pixel) { *Address(x, y) = pixel; }
  // Every pixel, row by row.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> all;
    for (int32_t y = mBounds.top; y < mBounds.bottom; ++y)
      for (int32_t x = mBounds.left; x < mBounds.right; ++x) all.push_back(Get(x, y));
    return all;
  }

 private:
  // Coordinates are in the buffer's own space: with bounds {10, 10, 12, 11}, pixel (11, 10) lies 0
  // rows plus 1 * 4 = 4 bytes in. Rows are stepped by row bytes, which can exceed width * 4. The
  // range is not checked.
  uint32_t* Address(int32_t x, int32_t y) const {
    return reinterpret_cast<uint32_t*>(static_cast<char*>(mpixGetPixels(mHandle)) +
                                       (y - mBounds.top) * mpixGetRowbytes(mHandle) +
                                       (x - mBounds.left) * 4);
  }
  RECT mBounds;
  MvPixHandle mHandle;
};

TEST(Bottleneck, StretchBitsScalesPixelByPixelAndClips) {
  Buffer source({0, 0, 2, 2}, {A, B, C, D});
  Buffer target({0, 0, 5, 5});
  const RECT from{0, 0, 2, 2};
  const RECT to{1, 1, 7, 5};  // 3x wide, 2x high; columns 5 and 6 fall outside
  ASSERT_EQ(bn_StretchBits(source.Handle(), &from, target.Handle(), &to), kBNNoErr);
  // The scale comes from the whole of to, not its clipped part. Target column 4 has its centre at
  // 4.5, and (4.5 - 1) / 6 * 2 = 1.17 picks source column 1; column 3 gives 0.83 and picks column
  // 0.
  const std::vector<uint32_t> expected = {
      0, 0, 0, 0, 0,
      0, A, A, A, B,
      0, A, A, A, B,
      0, C, C, C, D,
      0, C, C, C, D};
  EXPECT_EQ(target.Pixels(), expected);

  // Shrinking takes the pixel under each destination pixel's centre.
  Buffer large({0, 0, 4, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
  // Here the centres fall exactly between source pixels, and the one to the right and below is
  // taken: columns 0.5 * 2 = 1 and 1.5 * 2 = 3 of row 0.5 * 2 = 1, the values 6 and 8.
  Buffer small({10, 10, 12, 11});
  const RECT all{0, 0, 4, 2}, into{10, 10, 12, 11};
  ASSERT_EQ(bn_StretchBits(large.Handle(), &all, small.Handle(), &into), kBNNoErr);
  EXPECT_EQ(small.Pixels(), (std::vector<uint32_t>{6, 8}));
}

TEST(Bottleneck, BadParametersWriteNothing) {
  Buffer source({0, 0, 2, 2}, {A, B, C, D});
  Buffer target({0, 0, 2, 2});
  const RECT outside{1, 1, 3, 3}, empty{0, 0, 0, 2}, ok{0, 0, 2, 2};
  EXPECT_EQ(bn_StretchBits(source.Handle(), &outside, target.Handle(), &ok), kBNErrBadParameter);
  EXPECT_EQ(bn_StretchBits(source.Handle(), &ok, target.Handle(), &empty), kBNErrBadParameter);
  EXPECT_EQ(bn_StretchBits(nullptr, &ok, target.Handle(), &ok), kBNErrBadParameter);
  EXPECT_EQ(bn_StretchBits(source.Handle(), &ok, source.Handle(), &ok), kBNErrBadParameter);

  // The first three corners of collinear lie on one line. In twisted, the edges (0, 0)-(2, 2) and
  // (2, 0)-(0, 2) cross at (1, 1). beyondSource reaches x = 3 in a buffer that ends at 2.
  const MvPoint collinear[4] = {{0, 0}, {1, 1}, {2, 2}, {0, 2}};
  const MvPoint beyondSource[4] = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
  const MvPoint twisted[4] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  EXPECT_EQ(bn_DistortPolygon(source.Handle(), &ok, target.Handle(), collinear), kBNErrBadParameter);
  EXPECT_EQ(bn_DistortPolygon(source.Handle(), &ok, target.Handle(), twisted), kBNErrBadParameter);
  EXPECT_EQ(bn_MapPolygon(source.Handle(), beyondSource, target.Handle(), &ok), kBNErrBadParameter);

  const int32_t box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // First a divisor of 0 with a valid size, then an even kernel size with a valid divisor.
  EXPECT_EQ(DoConvolve(source.Handle(), target.Handle(), &ok, box, 3, 0, 0), kBNErrBadParameter);
  EXPECT_EQ(DoConvolve(source.Handle(), target.Handle(), &ok, box, 2, 1, 0), kBNErrBadParameter);
  EXPECT_EQ(bn_DoIndexMap(source.Handle(), target.Handle(), &outside, nullptr, nullptr, nullptr,
                          nullptr),
            kBNErrBadParameter);
  EXPECT_EQ(target.Pixels(), (std::vector<uint32_t>{0, 0, 0, 0}));
}

// Turning a 2x2 image a quarter clockwise into a 4x4 area, with integer and
// with fixed-point corners; then straightening it back.
TEST(Bottleneck, PolygonsMapRectanglesAndQuadrilaterals) {
  Buffer source({0, 0, 2, 2}, {A, B, C, D});
  const RECT from{0, 0, 2, 2};
  const std::vector<uint32_t> turned = {
      C, C, A, A,
      C, C, A, A,
      D, D, B, B,
      D, D, B, B};

  // Corners go with the source's top-left, top-right, bottom-right and bottom-left, in that order.
  // The first is (4, 0), so A lands at the top right.
  const MvPoint corners[4] = {{4, 0}, {4, 4}, {0, 4}, {0, 0}};
  Buffer distorted({0, 0, 4, 4});
  ASSERT_EQ(bn_DistortPolygon(source.Handle(), &from, distorted.Handle(), corners), kBNNoErr);
  EXPECT_EQ(distorted.Pixels(), turned);

  const MvFixedPoint fixedCorners[4] = {{4 << 16, 0}, {4 << 16, 4 << 16}, {0, 4 << 16}, {0, 0}};
  Buffer distortedFixed({0, 0, 4, 4});
  ASSERT_EQ(bn_DistortFixed(source.Handle(), &from, distortedFixed.Handle(), fixedCorners), kBNNoErr);
  EXPECT_EQ(distortedFixed.Pixels(), turned);

  Buffer straightened({0, 0, 2, 2});
  ASSERT_EQ(bn_MapPolygon(distorted.Handle(), corners, straightened.Handle(), &from), kBNNoErr);
  EXPECT_EQ(straightened.Pixels(), (std::vector<uint32_t>{A, B, C, D}));

  // Quadrilateral to quadrilateral: the 2x2 image moved by half its size
  // (1.5, 0.5 in 16.16) lands with each pixel centre on a pixel.
  const MvFixedPoint square[4] = {{0, 0}, {2 << 16, 0}, {2 << 16, 2 << 16}, {0, 2 << 16}};
  const MvFixedPoint moved[4] = {
      {0x18000, 0x8000}, {0x38000, 0x8000}, {0x38000, 0x28000}, {0x18000, 0x28000}};
  Buffer shifted({0, 0, 4, 3});
  // Target pixel (1, 0) has its centre at (1.5, 0.5), which maps back to (0, 0) and takes A. Pixel
  // (3, 0) maps back to x = 2, on the right edge, which no longer counts as inside, so it stays
  // zero.
  ASSERT_EQ(bn_FixedToFixed(source.Handle(), square, shifted.Handle(), moved), kBNNoErr);
  EXPECT_EQ(shifted.Pixels(), (std::vector<uint32_t>{0, A, B, 0, 0, C, D, 0, 0, 0, 0, 0}));
}

TEST(Bottleneck, IndexMapLooksUpEachChannel) {
  uint8_t invert[256], plusOne[256], half[256];
  for (int i = 0; i < 256; ++i) {
    invert[i] = static_cast<uint8_t>(255 - i);
    plusOne[i] = static_cast<uint8_t>(i + 1);
    half[i] = static_cast<uint8_t>(i / 2);
  }
  Buffer image({0, 0, 3, 1}, {0xFF102030, 0x00FFFFFF, 0x80000000});
  Buffer out({0, 0, 3, 1});
  const RECT area{0, 0, 3, 1};
  // Tables go in the order alpha, red, green, blue, and a null table copies its channel. The first
  // pixel's FF, 10, 20, 30 become 7F, EF, 21, 30.
  ASSERT_EQ(bn_DoIndexMap(image.Handle(), out.Handle(), &area, half, invert, plusOne, nullptr), kBNNoErr);
  // alpha halved, red inverted, green plus one (wrapping), blue unchanged
  EXPECT_EQ(out.Pixels(), (std::vector<uint32_t>{0x7FEF2130, 0x000000FF, 0x40FF0100}));

  const RECT second{1, 0, 2, 1};  // in place, one pixel
  ASSERT_EQ(bn_DoIndexMap(image.Handle(), image.Handle(), &second, nullptr, nullptr, nullptr, invert),
            kBNNoErr);
  EXPECT_EQ(image.Pixels(), (std::vector<uint32_t>{0xFF102030, 0x00FFFF00, 0x80000000}));
}

TEST(Bottleneck, ConvolveWeighsNeighboursRepeatingTheEdges) {
  // The alphas differ so that the results can show them copied through, neither weighted nor
  // shifted by the bias. With a single row, the rows above and below repeat it, hence the factor 3
  // in the sums.
  Buffer image({0, 0, 3, 1}, {0x11000000, 0x22005A00, 0x3300B400});  // green 0, 90, 180
  Buffer out({0, 0, 3, 1});
  const RECT area{0, 0, 3, 1};
  const int32_t box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(DoConvolve(image.Handle(), out.Handle(), &area, box, 3, 9, 0), kBNNoErr);
  // green (0+0+90)*3/9 = 30, (0+90+180)*3/9 = 90, (90+180+180)*3/9 = 150
  EXPECT_EQ(out.Pixels(), (std::vector<uint32_t>{0x11001E00, 0x22005A00, 0x33009600}));

  const int32_t sharpen[9] = {0, 0, 0, -1, 3, -1, 0, 0, 0};
  ASSERT_EQ(DoConvolve(image.Handle(), out.Handle(), &area, sharpen, 3, 1, 10), kBNNoErr);
  // green 0-0-90+10 -> 0, 270-0-180+10 = 100, 540-90-180+10 -> 255; red and blue 0+10
  EXPECT_EQ(out.Pixels(), (std::vector<uint32_t>{0x110A000A, 0x220A640A, 0x330AFF0A}));
}

}  // namespace
