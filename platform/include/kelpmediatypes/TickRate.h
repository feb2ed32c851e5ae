// The tick: the unit of every time of the host's media-type library.
#pragma once

#include <cstdint>

namespace kelpmediatypes {

// Ticks per second. 141 120 000 = 2^9 · 3^2 · 5^4 · 7^2 is a multiple of
// 120 000, so one frame of every named frame rate (15, 24000/1001, 24, 25,
// 30000/1001, 30, 50, 60000/1001, 60 and 100 frames per second) lasts a whole
// number of ticks, and of 192 000 and 44 100, so one sample of the usual audio
// rates (8 kHz to 192 kHz, the 44.1 kHz family included) does too. A signed
// 64-bit tick count spans more than 2000 years either way.
inline constexpr int64_t kTicksPerSecond = 141'120'000;

}  // namespace kelpmediatypes
