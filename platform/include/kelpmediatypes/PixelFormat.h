// The back end's pixel format: two 32-bit words, compared word by word. The
// formats the media foundation knows are named in MF/PixelFormat.h.
#pragma once

#include <cstdint>
#include <vector>

namespace kelpmediatypes {

// A four-character code with the first character in the most significant byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(d));
}

struct PixelFormat {
  uint32_t mLayout = 0;   // component order, a four-character code such as 'BGRA'
  uint32_t mVariant = 0;  // component type and depth (see MF/PixelFormat.h)
  friend constexpr bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

using PixelFormatVector = std::vector<PixelFormat>;

}  // namespace kelpmediatypes
