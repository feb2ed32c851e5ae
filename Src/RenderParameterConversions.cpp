// Render quality, times, pixel-format lists and rectangles from SDK form to
// back-end form and back, checked against what the renderer accepts.
#include "PlugHarbor/RenderParameterConversions.h"

#include <algorithm>
#include <cstdint>

#include "MF/PixelFormat.h"
#include "VF/PixelFormat.h"

namespace ML {
namespace {

// The accepted SDK qualities are 0 to 4, each one below its back-end value.
constexpr int32_t kSDKQualityCount = 5;

// Width and height in 64 bits, so that no edges can overflow into range.
template <typename Rect>
bool IsRenderableRect(const Rect& rect) {
  // Widening the first operand makes the whole subtraction 64-bit. With right 2147483647 and left
  // -1 the width is 2147483648, which is refused; 32 bits could not hold it.
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  // An empty rectangle gives 0 and an inverted one a negative size, so both fail the lower bounds.
  // Only the size is tested: a negative left or top passes.
  return width >= 1 && width <= kMaxRenderWidth && height >= 1 && height <= kMaxRenderHeight;
}

}  // namespace

MvResult ConvertAndValidateForRenderSDKToBEQuality(MvRenderQuality inQuality,
                                                   kelpmediatypes::RenderQuality& outQuality) {
  if (inQuality < 0 || inQuality >= kSDKQualityCount) return kMvResult_InvalidParameter;
  // SDK quality 0 becomes back-end 1, and 4 becomes 5. A refused quality leaves outQuality
  // untouched.
  outQuality = static_cast<kelpmediatypes::RenderQuality>(inQuality + 1);
  return kMvResult_Success;
}

MvResult ConvertAndValidateMvTimeToBETime(const MvTime* inTime, kelpmediatypes::TickTime& outTime) {
  if (inTime == nullptr) return kMvResult_InvalidParameter;
  // Only the pointer is checked; the number is taken as ticks whatever its sign or size.
  outTime = kelpmediatypes::TickTime::TicksToTime(*inTime);
  return kMvResult_Success;
}

MvResult ConvertAndValidateForRenderSDKToBEPixelFormatList(const MvPixelFormat* inFormats, int inCount,
                                                           kelpmediatypes::PixelFormatVector& ioFormats) {
  // A negative count passes both this test and the next, then skips the loop, so it acts like a
  // count of 0.
  if (inCount > kMaxRenderPixelFormats) return kMvResult_InvalidParameter;
  if (inFormats == nullptr && inCount > 0) return kMvResult_InvalidParameter;
  for (int index = 0; index < inCount; ++index) {
    const kelpmediatypes::PixelFormat format = VF::SDKToBEPixelFormat(inFormats[index]);
    if (format == MF::kPixelFormat_Invalid) return kMvResult_InvalidPixelFormat;
    // Formats are appended to what the caller already had, and those added before an invalid one
    // stay in the list.
    ioFormats.push_back(format);
  }
  // This looks at the whole list, not just this call's part: a count of 0 still succeeds when
  // ioFormats came in with an entry.
  return ioFormats.empty() ? kMvResult_InvalidPixelFormat : kMvResult_Success;
}

MvResult ConvertAndValidateForRenderBEToSDKPixelFormatList(const kelpmediatypes::PixelFormatVector& inFormats,
                                                           MvPixelFormat* outFormats, int* ioCount) {
  if (ioCount == nullptr) return kMvResult_InvalidParameter;
  // Compared as unsigned: a negative count asks for every format.
  const std::size_t count = std::min<std::size_t>(static_cast<unsigned int>(*ioCount), inFormats.size());
  // Tested after clamping, so a null array is accepted when there is nothing to write.
  if (outFormats == nullptr && count > 0) return kMvResult_InvalidParameter;
  *ioCount = static_cast<int>(count);
  // The count is already stored here, so after a failure in the loop it does not tell how many
  // entries were written.
  for (std::size_t index = 0; index < count; ++index) {
    const MvPixelFormat format = VF::BEToSDKPixelFormat(inFormats[index]);
    if (format == kMvPixelFormat_Invalid) return kMvResult_InvalidPixelFormat;
    outFormats[index] = format;
  }
  return kMvResult_Success;
}

MvResult ConvertAndValidateForRenderSDKRectToZUVRect(const tagRECT* inRect, XKT::ParamRect<CRect>& outRect) {
  if (inRect == nullptr) return kMvResult_InvalidParameter;
  // Written before the check, so a refused rectangle is still left in outRect.
  outRect = XKT::ParamRect<CRect>(inRect->left, inRect->top, inRect->right, inRect->bottom);
  return IsRenderableRect(outRect) ? kMvResult_Success : kMvResult_InvalidParameter;
}

MvResult ConvertAndValidateForRenderZUVRectToSDKRect(const XKT::ParamRect<CRect>& inRect, tagRECT* outRect) {
  // Here the check comes first, and a refused rectangle leaves *outRect as it was.
  if (outRect == nullptr || !IsRenderableRect(inRect)) return kMvResult_InvalidParameter;
  *outRect = tagRECT{inRect.left, inRect.top, inRect.right, inRect.bottom};
  return kMvResult_Success;
}

}  // namespace ML
