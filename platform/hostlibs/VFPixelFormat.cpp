#include "VF/PixelFormat.h"

#include <array>
#include <utility>

#include "MF/PixelFormat.h"

namespace VF {
namespace {

using FormatPair = std::pair<SDKPixelFormat, kelpmediatypes::PixelFormat>;

constexpr std::array<FormatPair, 5> kKnownFormats{{
    {kSDKPixelFormat_BGRA_4444_8u, MF::kPixelFormat_BGRA_4444_8u},
    {kSDKPixelFormat_BGRA_4444_16u, MF::kPixelFormat_BGRA_4444_16u},
    {kSDKPixelFormat_BGRA_4444_32f, MF::kPixelFormat_BGRA_4444_32f},
    {kSDKPixelFormat_VUYA_4444_8u, MF::kPixelFormat_VUYA_4444_8u},
    {kSDKPixelFormat_VUYA_4444_32f, MF::kPixelFormat_VUYA_4444_32f},
}};

}  // namespace

kelpmediatypes::PixelFormat SDKToBEPixelFormat(SDKPixelFormat format) {
  for (const auto& [sdk, backEnd] : kKnownFormats)
    if (sdk == format) return backEnd;
  return MF::kPixelFormat_Invalid;
}

SDKPixelFormat BEToSDKPixelFormat(const kelpmediatypes::PixelFormat& format) {
  for (const auto& [sdk, backEnd] : kKnownFormats)
    if (backEnd == format) return sdk;
  return kSDKPixelFormat_Invalid;
}

}  // namespace VF
