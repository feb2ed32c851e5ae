#include <algorithm>

#include "kelpmediatypes/TickTime.h"

namespace kelpmediatypes {
namespace {

TickTime Saturated(int64_t ticks, bool overflowed, bool positive) {
  if (overflowed) return positive ? kTime_Max : kTime_Min;
  return TickTime::TicksToTime(std::max(ticks, kTime_Min.GetTicks()));
}

// Quotient rounded toward negative infinity; `divisor` is positive.
int64_t FloorDivide(int64_t dividend, int64_t divisor) {
  const int64_t quotient = dividend / divisor;
  return (dividend % divisor != 0 && dividend < 0) ? quotient - 1 : quotient;
}

}  // namespace

TickTime TickTime::FramesToTime(int64_t frames, const FrameRate& rate) {
  const int64_t ticksPerFrame = rate.GetTicksPerFrame();
  if (ticksPerFrame == 0) return kTime_Zero;
  int64_t ticks = 0;
  const bool overflowed = __builtin_mul_overflow(frames, ticksPerFrame, &ticks);
  return Saturated(ticks, overflowed, frames > 0);
}

int64_t TickTime::ToFrame64(const FrameRate& rate) const {
  const int64_t ticksPerFrame = rate.GetTicksPerFrame();
  if (ticksPerFrame == 0) return 0;
  return FloorDivide(mTicks, ticksPerFrame);
}

int32_t TickTime::ToFrame32(const FrameRate& rate) const {
  const int64_t frame = ToFrame64(rate);
  return static_cast<int32_t>(std::clamp<int64_t>(frame, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

TickTime operator+(TickTime a, TickTime b) {
  if (a == kTime_Invalid || b == kTime_Invalid) return kTime_Invalid;
  int64_t ticks = 0;
  const bool overflowed = __builtin_add_overflow(a.GetTicks(), b.GetTicks(), &ticks);
  return Saturated(ticks, overflowed, b.GetTicks() > 0);
}

TickTime operator-(TickTime a, TickTime b) {
  if (a == kTime_Invalid || b == kTime_Invalid) return kTime_Invalid;
  int64_t ticks = 0;
  const bool overflowed = __builtin_sub_overflow(a.GetTicks(), b.GetTicks(), &ticks);
  return Saturated(ticks, overflowed, b.GetTicks() < 0);
}

}  // namespace kelpmediatypes
