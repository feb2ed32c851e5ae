// Pixel-format conversion of the host's video-frame library between the SDK's
// 32-bit pixel-format codes and the back end's pixel formats.
#pragma once

#include <cstdint>

#include "kelpmediatypes/PixelFormat.h"

namespace VF {

// An SDK pixel-format code: four characters with the first in the least
// significant byte, so that the code's bytes in memory spell the characters.
using SDKPixelFormat = uint32_t;

constexpr SDKPixelFormat MakeSDKPixelFormat(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// "badf": no pixel format (0x66646162).
inline constexpr SDKPixelFormat kSDKPixelFormat_Invalid = MakeSDKPixelFormat('b', 'a', 'd', 'f');
static_assert(kSDKPixelFormat_Invalid == 0x66646162u);

inline constexpr SDKPixelFormat kSDKPixelFormat_BGRA_4444_8u = MakeSDKPixelFormat('b', 'g', 'r', 'a');
inline constexpr SDKPixelFormat kSDKPixelFormat_BGRA_4444_16u = MakeSDKPixelFormat('b', 'g', 'r', 'w');
inline constexpr SDKPixelFormat kSDKPixelFormat_BGRA_4444_32f = MakeSDKPixelFormat('b', 'g', 'r', 'f');
inline constexpr SDKPixelFormat kSDKPixelFormat_VUYA_4444_8u = MakeSDKPixelFormat('v', 'u', 'y', 'a');
inline constexpr SDKPixelFormat kSDKPixelFormat_VUYA_4444_32f = MakeSDKPixelFormat('v', 'u', 'y', 'f');

// The formats known to both sides, one to one:
//   kSDKPixelFormat_BGRA_4444_8u  <-> MF::kPixelFormat_BGRA_4444_8u
//   kSDKPixelFormat_BGRA_4444_16u <-> MF::kPixelFormat_BGRA_4444_16u
//   kSDKPixelFormat_BGRA_4444_32f <-> MF::kPixelFormat_BGRA_4444_32f
//   kSDKPixelFormat_VUYA_4444_8u  <-> MF::kPixelFormat_VUYA_4444_8u
//   kSDKPixelFormat_VUYA_4444_32f <-> MF::kPixelFormat_VUYA_4444_32f
// Any other SDK code gives MF::kPixelFormat_Invalid; any other back-end
// format (MF::kPixelFormat_ARGB_4444_8u included) gives
// kSDKPixelFormat_Invalid. Pure and thread-safe.
kelpmediatypes::PixelFormat SDKToBEPixelFormat(SDKPixelFormat format);
SDKPixelFormat BEToSDKPixelFormat(const kelpmediatypes::PixelFormat& format);

}  // namespace VF
