#include <algorithm>

#include "PixelView.h"
#include "VF/Bottleneck.h"

using VF::detail::IsEmptyRect;
using VF::detail::PixelView;

namespace {

// The source coordinate under the centre of destination pixel `d`, on one
// axis: srcStart + floor((d - dstStart + 1/2) * srcSize / dstSize), exactly.
int32_t SourceCoordinate(int32_t d, int32_t dstStart, int64_t dstSize, int32_t srcStart,
                         int64_t srcSize) {
  const int64_t offset = (2 * (int64_t{d} - dstStart) + 1) * srcSize / (2 * dstSize);
  return static_cast<int32_t>(srcStart + offset);
}

}  // namespace

extern "C" int32_t bn_StretchBits(MvPixHandle src, const RECT* srcRect, MvPixHandle dst,
                                  const RECT* dstRect) {
  auto from = PixelView::Of(src);
  auto to = PixelView::Of(dst);
  if (!from || !to || src == dst || srcRect == nullptr || dstRect == nullptr) return kBNErrBadParameter;
  if (!from->Holds(*srcRect) || IsEmptyRect(*dstRect)) return kBNErrBadParameter;

  const int64_t srcWidth = int64_t{srcRect->right} - srcRect->left;
  const int64_t srcHeight = int64_t{srcRect->bottom} - srcRect->top;
  const int64_t dstWidth = int64_t{dstRect->right} - dstRect->left;
  const int64_t dstHeight = int64_t{dstRect->bottom} - dstRect->top;
  const RECT& clip = to->Bounds();
  const int32_t top = std::max(dstRect->top, clip.top), bottom = std::min(dstRect->bottom, clip.bottom);
  const int32_t left = std::max(dstRect->left, clip.left), right = std::min(dstRect->right, clip.right);
  for (int32_t y = top; y < bottom; ++y) {
    const int32_t sy = SourceCoordinate(y, dstRect->top, dstHeight, srcRect->top, srcHeight);
    for (int32_t x = left; x < right; ++x) {
      const int32_t sx = SourceCoordinate(x, dstRect->left, dstWidth, srcRect->left, srcWidth);
      to->Set(x, y, from->Get(sx, sy));
    }
  }
  return kBNNoErr;
}
