// Render parameters: conversion, the renderer's limits and what each failure
// leaves in the outputs.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "MF/PixelFormat.h"
#include "PlugHarbor/RenderParameterConversions.h"

namespace {

using kelpmediatypes::PixelFormat;
using kelpmediatypes::PixelFormatVector;
using kelpmediatypes::RenderQuality;
using kelpmediatypes::TickTime;

// Checks the converters for render parameters by their return codes and by what they leave in the
// outputs. Quality, time, pixel format lists and rectangles are given values inside, at and beyond
// their limits, the last two in both directions. Outputs start with recognisable values, so that
// one left alone can be told from one that was written. The tests share only constants and the
// rectangle table, so they can run in any order.
constexpr MvPixelFormat kSDKBGRA = VF::kSDKPixelFormat_BGRA_4444_8u;
constexpr MvPixelFormat kSDKVUYA = VF::kSDKPixelFormat_VUYA_4444_8u;
constexpr MvPixelFormat kSDKUnknown = 0x12345678;
// Prefill for output arrays. It must differ from the SDK codes the tests expect, or an unwritten
// slot would pass for a converted one.
constexpr MvPixelFormat kNotWritten = 0xAAAAAAAA;

TEST(RenderQuality, ZeroToFourBecomeOneToFive) {
  for (int32_t sdk = 0; sdk <= 4; ++sdk) {
    RenderQuality quality = kelpmediatypes::kRenderQuality_Invalid;
    EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEQuality(static_cast<MvRenderQuality>(sdk), quality), 0);
    EXPECT_EQ(quality, sdk + 1);
  }
  // The nearest values on either side of the range, and INT_MAX, where adding one before the range
  // check would overflow.
  for (int32_t sdk : {5, -1, INT_MAX}) {
    // Starts from a valid quality, so a refused call that reset or changed it would show.
    RenderQuality quality = kelpmediatypes::kRenderQuality_High;
    // The failure code has its top bit set, so as an int32_t it is negative: -2147483647.
    EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEQuality(static_cast<MvRenderQuality>(sdk), quality),
              static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(quality, kelpmediatypes::kRenderQuality_High) << sdk;
  }
}

TEST(RenderTime, AnyTickCountConvertsAndNullIsRefused) {
  for (MvTime ticks : {MvTime{0}, MvTime{-5}, MvTime{254}, MvTime{LLONG_MAX}, MvTime{LLONG_MIN}}) {
    // 99 is not among the tick counts, so a call that reports success without writing the time
    // fails the next check.
    TickTime time = TickTime::TicksToTime(99);
    EXPECT_EQ(ML::ConvertAndValidateMvTimeToBETime(&ticks, time), kMvResult_Success);
    EXPECT_EQ(time.GetTicks(), ticks);
  }
  TickTime time = TickTime::TicksToTime(99);
  EXPECT_EQ(ML::ConvertAndValidateMvTimeToBETime(nullptr, time), kMvResult_InvalidParameter);
  EXPECT_EQ(time.GetTicks(), 99);
}

TEST(SDKPixelFormatList, AtMost49Entries) {
  // One list of 50 serves both sides of the limit: the count passed in decides, not the size of
  // the storage.
  const std::vector<MvPixelFormat> list(50, kSDKBGRA);
  PixelFormatVector formats;
  EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEPixelFormatList(list.data(), 49, formats), kMvResult_Success);
  EXPECT_EQ(formats, PixelFormatVector(49, MF::kPixelFormat_BGRA_4444_8u));

  // Holds a format that the list lacks, so even a partial append would show in the contents.
  PixelFormatVector untouched{MF::kPixelFormat_VUYA_4444_8u};
  EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEPixelFormatList(list.data(), 50, untouched),
            kMvResult_InvalidParameter);
  // The limit refuses the whole call: 50 entries add nothing, not the first 49.
  EXPECT_EQ(untouched, PixelFormatVector{MF::kPixelFormat_VUYA_4444_8u});
  EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEPixelFormatList(nullptr, 2, untouched), kMvResult_InvalidParameter);
  EXPECT_EQ(untouched.size(), 1u);
}

// The converter appends behind what the vector already holds, and success depends on the vector at
// the end, not on the number of entries added. Count 0 therefore fails on an empty vector but
// succeeds on one that holds a format. A negative count adds nothing, like 0.
TEST(SDKPixelFormatList, AppendsAndJudgesTheWholeVector) {
  const MvPixelFormat list[] = {kSDKVUYA, kSDKBGRA};
  struct Case {
    const char* what;
    PixelFormatVector before;
    int count;
    MvResult result;
    PixelFormatVector after;
  };
  const PixelFormat held = MF::kPixelFormat_BGRA_4444_32f;
  const Case cases[] = {
      {"nothing into empty", {}, 0, kMvResult_InvalidPixelFormat, {}},
      {"negative into empty", {}, -3, kMvResult_InvalidPixelFormat, {}},
      {"nothing into held", {held}, 0, kMvResult_Success, {held}},
      {"two after held", {held}, 2, kMvResult_Success,
       {held, MF::kPixelFormat_VUYA_4444_8u, MF::kPixelFormat_BGRA_4444_8u}},
  };
  for (const Case& c : cases) {
    // Works on a copy, because the converter changes the vector it is given.
    PixelFormatVector formats = c.before;
    EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEPixelFormatList(list, c.count, formats), c.result) << c.what;
    EXPECT_EQ(formats, c.after) << c.what;
  }
}

TEST(SDKPixelFormatList, StopsAtTheFirstUnknownFormat) {
  // The known format after the unknown one tells stopping from skipping: if the entry were
  // skipped, VUYA would also arrive.
  const MvPixelFormat list[] = {kSDKBGRA, kSDKUnknown, kSDKVUYA};
  PixelFormatVector formats;
  EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEPixelFormatList(list, 3, formats), kMvResult_InvalidPixelFormat);
  // The failure is not rolled back: entries before the unknown one stay appended, so a caller that
  // reuses the vector finds them.
  EXPECT_EQ(formats, PixelFormatVector{MF::kPixelFormat_BGRA_4444_8u});

  // A refused entry fails the call even when the vector already holds a valid format.
  const MvPixelFormat invalidFirst[] = {kMvPixelFormat_Invalid};
  PixelFormatVector held{MF::kPixelFormat_BGRA_4444_8u};
  EXPECT_EQ(ML::ConvertAndValidateForRenderSDKToBEPixelFormatList(invalidFirst, 1, held), kMvResult_InvalidPixelFormat);
  EXPECT_EQ(held.size(), 1u);
}

// The count goes in as the room in the array and comes out as the smaller of that and the list
// size. A negative count sets no limit: -1 gives 3, so the array must then have room for the whole
// list.
TEST(BEPixelFormatList, CountIsTheSmallerOfCountAndSize) {
  const PixelFormatVector formats{MF::kPixelFormat_BGRA_4444_8u, MF::kPixelFormat_VUYA_4444_8u,
                                  MF::kPixelFormat_BGRA_4444_32f};
  const MvPixelFormat all[] = {kSDKBGRA, kSDKVUYA, VF::kSDKPixelFormat_BGRA_4444_32f};
  struct Case {
    int countIn;
    int countOut;
  };
  for (const Case c : {Case{2, 2}, Case{3, 3}, Case{10, 3}, Case{-1, 3}, Case{INT_MIN, 3}, Case{0, 0}}) {
    // Four slots for three formats, so a write past the end of the list shows.
    std::vector<MvPixelFormat> out(4, kNotWritten);
    int count = c.countIn;
    EXPECT_EQ(ML::ConvertAndValidateForRenderBEToSDKPixelFormatList(formats, out.data(), &count), kMvResult_Success);
    EXPECT_EQ(count, c.countOut) << c.countIn;
    // With count 2 the slots are BGRA, VUYA and two still holding the prefill.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], i < c.countOut ? all[i] : kNotWritten) << c.countIn << " " << i;
  }
}

TEST(BEPixelFormatList, FormatWithoutSDKCodeStopsTheCopy) {
  const PixelFormatVector formats{MF::kPixelFormat_BGRA_4444_8u, MF::kPixelFormat_ARGB_4444_8u,
                                  MF::kPixelFormat_VUYA_4444_8u};
  std::vector<MvPixelFormat> out(3, kNotWritten);
  int count = 10;
  EXPECT_EQ(ML::ConvertAndValidateForRenderBEToSDKPixelFormatList(formats, out.data(), &count),
            kMvResult_InvalidPixelFormat);
  // The count is already cut from 10 to 3 although only one slot was written. After a failure it
  // does not tell how many entries are usable.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out, (std::vector<MvPixelFormat>{kSDKBGRA, kNotWritten, kNotWritten}));
}

TEST(BEPixelFormatList, MissingOutputsAreRefused) {
  const PixelFormatVector formats{MF::kPixelFormat_BGRA_4444_8u};
  MvPixelFormat out = kNotWritten;
  EXPECT_EQ(ML::ConvertAndValidateForRenderBEToSDKPixelFormatList(formats, &out, nullptr), kMvResult_InvalidParameter);
  int count = 1;
  EXPECT_EQ(ML::ConvertAndValidateForRenderBEToSDKPixelFormatList(formats, nullptr, &count), kMvResult_InvalidParameter);
  EXPECT_EQ(count, 1);
  // With no formats to write a null array is accepted, and the count drops from 1 to 0.
  EXPECT_EQ(ML::ConvertAndValidateForRenderBEToSDKPixelFormatList({}, nullptr, &count), kMvResult_Success);
  EXPECT_EQ(count, 0);
}

struct RectCase {
  tagRECT rect;
  bool valid;
};

// The limits apply to width and height, not to position: {-100, -50, 10140, 8142} is exactly 10240
// by 8192 and passes. For the wrapping edges, INT_MIN + 100 minus INT_MAX comes to 101 in 32 bits,
// which would look like a valid width.
const RectCase kRectCases[] = {
    {{0, 0, 10240, 8192}, true},
    {{0, 0, 1, 1}, true},
    {{-100, -50, 10140, 8142}, true},
    {{0, 0, 10241, 8192}, false},
    {{0, 0, 10240, 8193}, false},
    {{5, 0, 5, 10}, false},    // no width
    {{0, 7, 10, 7}, false},    // no height
    {{10, 0, 5, 10}, false},   // right left of left
    {{0, 10, 10, 5}, false},   // bottom above top
    // Edges whose 32-bit difference would wrap into the valid range.
    {{INT_MAX, 0, INT_MIN + 100, 10}, false},
    {{0, INT_MAX, 10, INT_MIN + 100}, false},
    {{INT_MIN, 0, INT_MAX, 10}, false},
};

bool SameEdges(const XKT::ParamRect<CRect>& a, const tagRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// In this direction a refused rectangle still overwrites the output, so callers cannot count on
// their old value after a failure. Only a null source, with nothing to copy, leaves it alone.
TEST(RenderRect, SDKToBackEndCopiesFirstThenValidates) {
  for (const RectCase& c : kRectCases) {
    XKT::ParamRect<CRect> out(1, 2, 3, 4);
    EXPECT_EQ(ML::ConvertAndValidateForRenderSDKRectToZUVRect(&c.rect, out),
              c.valid ? kMvResult_Success : kMvResult_InvalidParameter)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    EXPECT_TRUE(SameEdges(out, c.rect));
  }
  XKT::ParamRect<CRect> out(1, 2, 3, 4);
  EXPECT_EQ(ML::ConvertAndValidateForRenderSDKRectToZUVRect(nullptr, out), kMvResult_InvalidParameter);
  EXPECT_EQ(out, XKT::ParamRect<CRect>(1, 2, 3, 4));
}

// The reverse order of the other direction: a refused rectangle never reaches the output, which
// keeps 1, 2, 3, 4.
TEST(RenderRect, BackEndToSDKValidatesFirstThenCopies) {
  for (const RectCase& c : kRectCases) {
    const XKT::ParamRect<CRect> in(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
    tagRECT out{1, 2, 3, 4};
    EXPECT_EQ(ML::ConvertAndValidateForRenderZUVRectToSDKRect(in, &out),
              c.valid ? kMvResult_Success : kMvResult_InvalidParameter)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    const tagRECT expected = c.valid ? c.rect : tagRECT{1, 2, 3, 4};
    EXPECT_TRUE(SameEdges(XKT::ParamRect<CRect>(out.left, out.top, out.right, out.bottom), expected));
  }
  // The rectangle itself is valid, so the null output is the only reason to refuse.
  EXPECT_EQ(ML::ConvertAndValidateForRenderZUVRectToSDKRect(XKT::ParamRect<CRect>(0, 0, 10, 10), nullptr),
            kMvResult_InvalidParameter);
}

}  // namespace
