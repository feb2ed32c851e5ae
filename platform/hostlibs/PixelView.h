// Pixel access for the bottleneck functions: a buffer's pixels, bounds and
// row bytes, read once through the pixel-buffer interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "VF/PixelBuffer.h"

namespace VF::detail {

inline bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

class PixelView {
 public:
  static std::optional<PixelView> Of(MvPixHandle buffer) {
    if (buffer == nullptr) return std::nullopt;
    PixelView view;
    view.mPixels = static_cast<char*>(mpixGetPixels(buffer));
    mpixGetBounds(buffer, &view.mBounds);
    view.mRowBytes = mpixGetRowbytes(buffer);
    if (view.mPixels == nullptr) return std::nullopt;
    return view;
  }

  const RECT& Bounds() const { return mBounds; }
  bool HasPixel(int32_t x, int32_t y) const {
    return x >= mBounds.left && x < mBounds.right && y >= mBounds.top && y < mBounds.bottom;
  }
  // True when `r` is not empty and lies inside the bounds.
  bool Holds(const RECT& r) const {
    return !IsEmptyRect(r) && r.left >= mBounds.left && r.top >= mBounds.top &&
           r.right <= mBounds.right && r.bottom <= mBounds.bottom;
  }

  uint32_t Get(int32_t x, int32_t y) const {
    uint32_t pixel;
    std::memcpy(&pixel, Address(x, y), sizeof pixel);
    return pixel;
  }
  void Set(int32_t x, int32_t y, uint32_t pixel) const {
    std::memcpy(Address(x, y), &pixel, sizeof pixel);
  }

 private:
  char* Address(int32_t x, int32_t y) const {
    return mPixels + static_cast<int64_t>(y - mBounds.top) * mRowBytes +
           static_cast<int64_t>(x - mBounds.left) * 4;
  }

  char* mPixels = nullptr;
  RECT mBounds{};
  int32_t mRowBytes = 0;
};

}  // namespace VF::detail
