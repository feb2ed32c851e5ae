// Conversion and validation of the render parameters that a plug-in passes
// in SDK form: render quality, times, pixel-format lists and rectangles.
// Each function returns kMvResult_Success, kMvResult_InvalidParameter or
// kMvResult_InvalidPixelFormat; none throws, logs or keeps state.
#pragma once

#include "PlugHarbor/Export.h"
#include "PlugHarbor/SDKTypes.h"
#include "WinTypes.h"
#include "XKT/ParamTypes.h"
#include "kelpmediatypes/MediaEnums.h"
#include "kelpmediatypes/PixelFormat.h"
#include "kelpmediatypes/TickTime.h"

namespace ML {

// The most entries an SDK pixel-format list may hold.
inline constexpr int kMaxRenderPixelFormats = 49;
// The largest width and height a render rectangle may have (the smallest is 1).
inline constexpr int32_t kMaxRenderWidth = 10240;
inline constexpr int32_t kMaxRenderHeight = 8192;

// SDK 0-4 give back end 1-5. Any other value gives kMvResult_InvalidParameter
// and leaves outQuality unchanged.
PLUGHARBOR_EXPORT MvResult ConvertAndValidateForRenderSDKToBEQuality(MvRenderQuality inQuality,
                                                                     kelpmediatypes::RenderQuality& outQuality);

// outTime = TickTime::TicksToTime(*inTime); any tick count is accepted. A
// null inTime gives kMvResult_InvalidParameter and leaves outTime unchanged.
PLUGHARBOR_EXPORT MvResult ConvertAndValidateMvTimeToBETime(const MvTime* inTime, kelpmediatypes::TickTime& outTime);

// Appends the back-end form of each of the inCount SDK formats to ioFormats
// (what it held before stays in front).
// - inCount of 50 or more (or a null list with inCount above 0):
//   kMvResult_InvalidParameter, ioFormats untouched.
// - An entry with no back-end form: kMvResult_InvalidPixelFormat at once,
//   the entries before it stay appended.
// - Otherwise kMvResult_Success when ioFormats is not empty afterwards (old
//   entries count), else kMvResult_InvalidPixelFormat.
PLUGHARBOR_EXPORT MvResult ConvertAndValidateForRenderSDKToBEPixelFormatList(
    const MvPixelFormat* inFormats, int inCount, kelpmediatypes::PixelFormatVector& ioFormats);

// Sets *ioCount to the smaller of *ioCount and inFormats.size(), compared as
// unsigned numbers (a negative count becomes the size), then writes the SDK
// form of that many formats into outFormats. A format with no SDK form gives
// kMvResult_InvalidPixelFormat; the entries before it are written and
// *ioCount keeps the value set first. A null ioCount, or a null outFormats
// with formats to write, gives kMvResult_InvalidParameter and writes nothing.
PLUGHARBOR_EXPORT MvResult ConvertAndValidateForRenderBEToSDKPixelFormatList(
    const kelpmediatypes::PixelFormatVector& inFormats, MvPixelFormat* outFormats, int* ioCount);

// A rectangle is valid for rendering when its width (right - left) is 1 to
// kMaxRenderWidth and its height (bottom - top) 1 to kMaxRenderHeight, both
// computed without overflow.

// Copies the four edges into outRect, then validates the copy: an invalid
// rectangle gives kMvResult_InvalidParameter with the copy in place. A null
// inRect gives kMvResult_InvalidParameter and leaves outRect unchanged.
PLUGHARBOR_EXPORT MvResult ConvertAndValidateForRenderSDKRectToZUVRect(const tagRECT* inRect,
                                                                       XKT::ParamRect<CRect>& outRect);

// Validates inRect first: an invalid rectangle (or a null outRect) gives
// kMvResult_InvalidParameter and leaves outRect unchanged; a valid one is
// copied.
PLUGHARBOR_EXPORT MvResult ConvertAndValidateForRenderZUVRectToSDKRect(const XKT::ParamRect<CRect>& inRect,
                                                                       tagRECT* outRect);

}  // namespace ML
