// Times of the host's media-type library: a signed 64-bit count of ticks
// (kTicksPerSecond per second).
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

#include "kelpmediatypes/FrameRate.h"
#include "kelpmediatypes/TickRate.h"

namespace kelpmediatypes {

// A time in ticks. The smallest tick count is reserved for kTime_Invalid
// ("no time"); every other count is a time. Ordered by tick count, so
// kTime_Invalid sorts before every time. Copyable value type; thread-safe.
class TickTime {
 public:
  // Time zero.
  constexpr TickTime() = default;

  // The time of `ticks` ticks; any count is accepted.
  static constexpr TickTime TicksToTime(int64_t ticks) {
    TickTime time;
    time.mTicks = ticks;
    return time;
  }

  // The start of frame `frames` at `rate`: frames times the rate's ticks per
  // frame, saturated to [kTime_Min, kTime_Max]. Time zero when the rate has
  // no frame length (FrameRate::GetTicksPerFrame is 0).
  static TickTime FramesToTime(int64_t frames, const FrameRate& rate);

  constexpr int64_t GetTicks() const { return mTicks; }

  // The number of the frame at `rate` that holds this time: ticks divided by
  // ticks per frame, rounded toward negative infinity. 0 when the rate has no
  // frame length.
  int64_t ToFrame64(const FrameRate& rate) const;
  // ToFrame64 clamped to the signed 32-bit range.
  int32_t ToFrame32(const FrameRate& rate) const;

  friend constexpr bool operator==(const TickTime&, const TickTime&) = default;
  friend constexpr std::strong_ordering operator<=>(const TickTime&, const TickTime&) = default;

 private:
  int64_t mTicks = 0;
};

inline constexpr TickTime kTime_Invalid = TickTime::TicksToTime(std::numeric_limits<int64_t>::min());
inline constexpr TickTime kTime_Min = TickTime::TicksToTime(std::numeric_limits<int64_t>::min() + 1);
inline constexpr TickTime kTime_Max = TickTime::TicksToTime(std::numeric_limits<int64_t>::max());
inline constexpr TickTime kTime_Zero = TickTime::TicksToTime(0);
inline constexpr TickTime kTime_OneSecond = TickTime::TicksToTime(kTicksPerSecond);

// Sum and difference of two times, saturated to [kTime_Min, kTime_Max];
// kTime_Invalid on either side gives kTime_Invalid.
TickTime operator+(TickTime a, TickTime b);
TickTime operator-(TickTime a, TickTime b);

}  // namespace kelpmediatypes
