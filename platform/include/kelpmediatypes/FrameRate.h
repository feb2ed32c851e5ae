// Frame rates of the host's media-type library and its named rates.
#pragma once

#include <cstdint>

namespace kelpmediatypes {

// A frame rate in frames per second, held as the double it was built from.
// Two rates are equal when their values are the same double: a rate built
// from 29.97 is not kFrameRate_VideoNTSC (30000/1001), while one built from
// the quotient 30000.0 / 1001.0 is. A rate that is not a number equals no
// rate, itself included. Copyable value type; thread-safe.
class FrameRate {
 public:
  // The rate zero (kFrameRate_Zero).
  constexpr FrameRate() = default;
  constexpr explicit FrameRate(double framesPerSecond) : mValue(framesPerSecond) {}

  // Exactly the double the rate was built from.
  constexpr double GetValue() const { return mValue; }

  // The length of one frame in ticks (kTicksPerSecond / rate) rounded to the
  // nearest tick; exact for every named rate. 0 when the rate has no usable
  // frame length: not positive, not finite, more than kTicksPerSecond frames
  // per second, or so slow that a frame is longer than 2^62 ticks.
  int64_t GetTicksPerFrame() const;

  friend constexpr bool operator==(const FrameRate& a, const FrameRate& b) {
    return a.mValue == b.mValue;
  }

 private:
  double mValue = 0.0;
};

inline constexpr FrameRate kFrameRate_Zero{0.0};
inline constexpr FrameRate kFrameRate_Video15{15.0};
inline constexpr FrameRate kFrameRate_23976{24000.0 / 1001.0};
inline constexpr FrameRate kFrameRate_Film24{24.0};
inline constexpr FrameRate kFrameRate_VideoPAL{25.0};
inline constexpr FrameRate kFrameRate_VideoNTSC{30000.0 / 1001.0};
inline constexpr FrameRate kFrameRate_Video30{30.0};
inline constexpr FrameRate kFrameRate_VideoPAL_HD{50.0};
inline constexpr FrameRate kFrameRate_VideoNTSC_HD{60000.0 / 1001.0};
inline constexpr FrameRate kFrameRate_Video60{60.0};
inline constexpr FrameRate kFrameRate_Video100{100.0};

}  // namespace kelpmediatypes
