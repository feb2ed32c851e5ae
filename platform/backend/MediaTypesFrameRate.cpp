#include <cmath>

#include "kelpmediatypes/FrameRate.h"
#include "kelpmediatypes/TickRate.h"

namespace kelpmediatypes {
namespace {
// Longest frame that GetTicksPerFrame reports; leaves room for sums of frames.
constexpr double kMaxTicksPerFrame = 0x1p62;
}  // namespace

int64_t FrameRate::GetTicksPerFrame() const {
  if (!std::isfinite(mValue) || !(mValue > 0.0) || mValue > static_cast<double>(kTicksPerSecond)) return 0;
  const double ticks = std::round(static_cast<double>(kTicksPerSecond) / mValue);
  if (ticks > kMaxTicksPerFrame) return 0;
  return static_cast<int64_t>(ticks);
}

}  // namespace kelpmediatypes
