#include "PixelView.h"
#include "VF/Bottleneck.h"

using VF::detail::PixelView;

namespace {

uint32_t MapChannel(uint32_t pixel, int shift, const uint8_t* table) {
  const uint32_t value = (pixel >> shift) & 0xFF;
  return uint32_t{table ? table[value] : static_cast<uint8_t>(value)} << shift;
}

}  // namespace

extern "C" int32_t bn_DoIndexMap(MvPixHandle src, MvPixHandle dst, const RECT* area,
                                 const uint8_t* alphaMap, const uint8_t* redMap,
                                 const uint8_t* greenMap, const uint8_t* blueMap) {
  auto from = PixelView::Of(src);
  auto to = PixelView::Of(dst);
  if (!from || !to || area == nullptr || !from->Holds(*area) || !to->Holds(*area))
    return kBNErrBadParameter;
  for (int32_t y = area->top; y < area->bottom; ++y) {
    for (int32_t x = area->left; x < area->right; ++x) {
      const uint32_t pixel = from->Get(x, y);
      to->Set(x, y,
              MapChannel(pixel, 24, alphaMap) | MapChannel(pixel, 16, redMap) |
                  MapChannel(pixel, 8, greenMap) | MapChannel(pixel, 0, blueMap));
    }
  }
  return kBNNoErr;
}
