// The pixel formats of the host's media foundation.
#pragma once

#include "kelpmediatypes/PixelFormat.h"

namespace MF {

// Component types (the second word of a kelpmediatypes::PixelFormat).
inline constexpr uint32_t kPixelVariant_8u = 1;   // 8-bit unsigned integers
inline constexpr uint32_t kPixelVariant_16u = 2;  // 16-bit unsigned integers
inline constexpr uint32_t kPixelVariant_32f = 3;  // 32-bit floating point

// No pixel format; also what a default-constructed PixelFormat holds.
inline constexpr kelpmediatypes::PixelFormat kPixelFormat_Invalid{0, 0};

inline constexpr kelpmediatypes::PixelFormat kPixelFormat_BGRA_4444_8u{
    kelpmediatypes::MakeFourCC('B', 'G', 'R', 'A'), kPixelVariant_8u};
inline constexpr kelpmediatypes::PixelFormat kPixelFormat_BGRA_4444_16u{
    kelpmediatypes::MakeFourCC('B', 'G', 'R', 'A'), kPixelVariant_16u};
inline constexpr kelpmediatypes::PixelFormat kPixelFormat_BGRA_4444_32f{
    kelpmediatypes::MakeFourCC('B', 'G', 'R', 'A'), kPixelVariant_32f};
inline constexpr kelpmediatypes::PixelFormat kPixelFormat_VUYA_4444_8u{
    kelpmediatypes::MakeFourCC('V', 'U', 'Y', 'A'), kPixelVariant_8u};
inline constexpr kelpmediatypes::PixelFormat kPixelFormat_VUYA_4444_32f{
    kelpmediatypes::MakeFourCC('V', 'U', 'Y', 'A'), kPixelVariant_32f};
// A back-end working format that SDK plug-ins have no code for.
inline constexpr kelpmediatypes::PixelFormat kPixelFormat_ARGB_4444_8u{
    kelpmediatypes::MakeFourCC('A', 'R', 'G', 'B'), kPixelVariant_8u};

}  // namespace MF
