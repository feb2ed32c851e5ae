// Parameter value types of the host foundation: a packed colour and a
// rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "WinTypes.h"

// The host's rectangle class: a tagRECT with its size.
struct CRect : tagRECT {
  constexpr CRect() : tagRECT{0, 0, 0, 0} {}
  constexpr CRect(int32_t l, int32_t t, int32_t r, int32_t b) : tagRECT{l, t, r, b} {}
  // right - left and bottom - top, in 64 bits so that they cannot overflow.
  constexpr int64_t Width() const { return int64_t{right} - left; }
  constexpr int64_t Height() const { return int64_t{bottom} - top; }
};

namespace XKT {

// A colour packed into one integer of type T; byte 0 is the least
// significant byte.
template <typename T>
class ParamColor {
 public:
  constexpr ParamColor() = default;
  constexpr explicit ParamColor(T packed) : mPacked(packed) {}

  // The colour whose bytes 0 to 3 are the arguments (higher bytes zero).
  static constexpr ParamColor FromBytes(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3 = 0) {
    static_assert(sizeof(T) >= 4, "a packed colour holds at least four bytes");
    return ParamColor(static_cast<T>(static_cast<T>(byte0) | (static_cast<T>(byte1) << 8) |
                                     (static_cast<T>(byte2) << 16) | (static_cast<T>(byte3) << 24)));
  }

  constexpr T GetPacked() const { return mPacked; }
  // Byte `index` (0 to sizeof(T) - 1) of the packed value.
  constexpr uint8_t GetByte(std::size_t index) const {
    return static_cast<uint8_t>(mPacked >> (8 * index));
  }

  friend constexpr bool operator==(const ParamColor&, const ParamColor&) = default;

 private:
  T mPacked{};
};

// A rectangle in the field order of tagRECT: left, top, right, bottom. The
// template argument names the rectangle class it converts to and from.
template <typename RectT>
struct ParamRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  constexpr ParamRect() = default;
  constexpr ParamRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  constexpr explicit ParamRect(const RectT& rect)
      : left(rect.left), top(rect.top), right(rect.right), bottom(rect.bottom) {}

  constexpr RectT ToRect() const { return RectT(left, top, right, bottom); }
  friend constexpr bool operator==(const ParamRect&, const ParamRect&) = default;
};

}  // namespace XKT
