// Frame rates as the legacy time-base records of older SDK interfaces.
#pragma once

#include <cstdint>

#include "PlugHarbor/Export.h"
#include "kelpmediatypes/FrameRate.h"

// A legacy time base: `scale` time units per second, `sampleSize` units per
// frame, so the frame rate is scale / sampleSize. All zeros stands for no
// rate.
struct TDB_TimeRecord {
  int32_t value;       // a time in `scale` units; written 0 and never read here
  uint32_t scale;      // time units per second
  int32_t sampleSize;  // time units per frame
};
static_assert(sizeof(TDB_TimeRecord) == 12, "a legacy time record is 12 bytes");

namespace ML {

// The rate that a record stands for. (2997, 100) and (29970, 1000) give
// kFrameRate_VideoNTSC; (23976, 1000) and (2997, 125) kFrameRate_23976;
// (59940, 1000), (5994, 100) and (2997, 50) kFrameRate_VideoNTSC_HD. Any
// other record with a non-zero scale and sampleSize gives the rate
// scale / sampleSize (scale unsigned, sampleSize signed, so a negative
// sampleSize gives a negative rate); a zero in either gives kFrameRate_Zero.
// Pure and thread-safe.
PLUGHARBOR_EXPORT kelpmediatypes::FrameRate ConvertTDBToFrameRate(const TDB_TimeRecord& inTimeRecord);

// The record of a rate; `value` is 0.
// Contract: inFrameRate != kFrameRate_Zero; a zero rate is reported to the
// host's contract dialog and throws kelpcore::config::HostError.
// - Rates of 100.1 and above: (the rate truncated, 1); a rate too large for
//   32 bits gives scale 0xFFFFFFFF.
// - The named rates from kFrameRate_Video15 to kFrameRate_Video100 give their
//   exact records: (15, 1), (24000, 1001), (24, 1), (25, 1), (30000, 1001),
//   (30, 1), (50, 1), (60000, 1001), (60, 1), (100, 1).
// - Any other rate: the rate as a decimal of at most three places, the
//   third place rounded up when the fourth is 9 (29.97 gives (2997, 100),
//   12.5 gives (125, 10), 29.9999 gives (300, 10), 7 gives (7, 1)).
// - A negative rate gives the record of its magnitude with a negative
//   sampleSize; a rate that is not finite gives all zeros.
// Pure and thread-safe.
PLUGHARBOR_EXPORT TDB_TimeRecord ConvertFrameRateToTDB(const kelpmediatypes::FrameRate& inFrameRate);

}  // namespace ML
