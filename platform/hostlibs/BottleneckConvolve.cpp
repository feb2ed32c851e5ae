#include <algorithm>

#include "PixelView.h"
#include "VF/Bottleneck.h"

using VF::detail::PixelView;

namespace {

constexpr int32_t kLargestKernel = 15;

uint32_t ConvolvePixel(const PixelView& from, const RECT& area, int32_t x, int32_t y,
                       const int32_t* kernel, int32_t size, int32_t divisor, int32_t bias) {
  const int32_t half = size / 2;
  int64_t sums[3] = {0, 0, 0};  // red, green, blue
  for (int32_t ky = 0; ky < size; ++ky) {
    const auto sy = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{y} + ky - half, area.top, int64_t{area.bottom} - 1));
    for (int32_t kx = 0; kx < size; ++kx) {
      const auto sx = static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{x} + kx - half, area.left, int64_t{area.right} - 1));
      const uint32_t pixel = from.Get(sx, sy);
      const int64_t weight = kernel[ky * size + kx];
      sums[0] += weight * ((pixel >> 16) & 0xFF);
      sums[1] += weight * ((pixel >> 8) & 0xFF);
      sums[2] += weight * (pixel & 0xFF);
    }
  }
  uint32_t result = from.Get(x, y) & 0xFF000000u;
  for (int channel = 0; channel < 3; ++channel) {
    const int64_t value = std::clamp<int64_t>(sums[channel] / divisor + bias, 0, 255);
    result |= static_cast<uint32_t>(value) << (16 - 8 * channel);
  }
  return result;
}

}  // namespace

extern "C" int32_t DoConvolve(MvPixHandle src, MvPixHandle dst, const RECT* area,
                              const int32_t* kernel, int32_t kernelSize, int32_t divisor,
                              int32_t bias) {
  auto from = PixelView::Of(src);
  auto to = PixelView::Of(dst);
  if (!from || !to || src == dst || area == nullptr || kernel == nullptr) return kBNErrBadParameter;
  if (kernelSize < 1 || kernelSize > kLargestKernel || kernelSize % 2 == 0 || divisor == 0)
    return kBNErrBadParameter;
  if (!from->Holds(*area) || !to->Holds(*area)) return kBNErrBadParameter;
  for (int32_t y = area->top; y < area->bottom; ++y)
    for (int32_t x = area->left; x < area->right; ++x)
      to->Set(x, y, ConvolvePixel(*from, *area, x, y, kernel, kernelSize, divisor, bias));
  return kBNNoErr;
}
