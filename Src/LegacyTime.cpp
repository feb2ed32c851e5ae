// Frame rates to and from legacy time-base records.
#include "PlugHarbor/LegacyTime.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Contract.h"

namespace ML {
namespace {

using kelpmediatypes::FrameRate;

// The place that a violated contract of this unit reports.
constexpr const char* kSourcePath = "..\\..\\Src\\LegacyTime";

struct RateRecord {
  FrameRate rate;
  uint32_t scale;
  int32_t sampleSize;
};

// Records that older plug-ins write for the NTSC-family rates; first match wins.
constexpr std::array<RateRecord, 7> kRecordsOfNamedRates{{
    {kelpmediatypes::kFrameRate_VideoNTSC, 2997, 100},
    {kelpmediatypes::kFrameRate_VideoNTSC, 29970, 1000},
    {kelpmediatypes::kFrameRate_23976, 23976, 1000},
    {kelpmediatypes::kFrameRate_23976, 2997, 125},
    {kelpmediatypes::kFrameRate_VideoNTSC_HD, 59940, 1000},
    {kelpmediatypes::kFrameRate_VideoNTSC_HD, 5994, 100},
    {kelpmediatypes::kFrameRate_VideoNTSC_HD, 2997, 50},
}};

// The exact record of each named rate; first match wins.
constexpr std::array<RateRecord, 10> kExactRecords{{
    {kelpmediatypes::kFrameRate_Video15, 15, 1},
    {kelpmediatypes::kFrameRate_23976, 24000, 1001},
    {kelpmediatypes::kFrameRate_Film24, 24, 1},
    {kelpmediatypes::kFrameRate_VideoPAL, 25, 1},
    {kelpmediatypes::kFrameRate_VideoNTSC, 30000, 1001},
    {kelpmediatypes::kFrameRate_Video30, 30, 1},
    {kelpmediatypes::kFrameRate_VideoPAL_HD, 50, 1},
    {kelpmediatypes::kFrameRate_VideoNTSC_HD, 60000, 1001},
    {kelpmediatypes::kFrameRate_Video60, 60, 1},
    {kelpmediatypes::kFrameRate_Video100, 100, 1},
}};

// From this rate on a record counts whole frames per second.
constexpr double kWholeRateThreshold = 100.1;
constexpr double kLargestScale = 4294967295.0;

constexpr TDB_TimeRecord MakeRecord(uint32_t scale, int32_t sampleSize) { return {0, scale, sampleSize}; }

// `rate` >= kWholeRateThreshold and finite.
TDB_TimeRecord WholeRateRecord(double rate) {
  const double whole = std::trunc(rate);
  return MakeRecord(whole >= kLargestScale ? UINT32_MAX : static_cast<uint32_t>(whole), 1);
}

std::optional<TDB_TimeRecord> ExactRecord(const FrameRate& rate) {
  for (const RateRecord& entry : kExactRecords)
    if (entry.rate == rate) return MakeRecord(entry.scale, entry.sampleSize);
  return std::nullopt;
}

int64_t TruncatedTimes(double factor, double fraction) { return static_cast<int64_t>(factor * fraction); }

// `rate` in (0, kWholeRateThreshold): the rate as a decimal of at most three
// places; a fourth place of exactly 9 rounds the third up, carrying into the
// second and first places (never beyond the first).
TDB_TimeRecord DecimalRecord(double rate) {
  const uint32_t whole = static_cast<uint32_t>(rate);
  const double fraction = rate - whole;
  const int64_t tenths = TruncatedTimes(10.0, fraction);
  const int64_t hundredths = TruncatedTimes(100.0, fraction);
  const int64_t thousandths = TruncatedTimes(1000.0, fraction);
  const int64_t tenThousandths = TruncatedTimes(10000.0, fraction);

  int64_t first = tenths;
  int64_t second = hundredths - 10 * tenths;
  int64_t third = thousandths - 10 * hundredths;
  if (tenThousandths - 10 * thousandths == 9) ++third;
  if (third > 9) {
    third = 0;
    ++second;
  }
  if (second > 9) {
    second = 0;
    ++first;
  }

  const int64_t w = whole;
  if (third != 0) return MakeRecord(static_cast<uint32_t>(1000 * w + 100 * first + 10 * second + third), 1000);
  if (second != 0) return MakeRecord(static_cast<uint32_t>(100 * w + 10 * first + second), 100);
  if (first != 0) return MakeRecord(static_cast<uint32_t>(10 * w + first), 10);
  return MakeRecord(whole, 1);
}

// `rate` is positive and finite with the value `value`.
TDB_TimeRecord RecordOfPositiveRate(const FrameRate& rate, double value) {
  if (value >= kWholeRateThreshold) return WholeRateRecord(value);
  if (std::optional<TDB_TimeRecord> exact = ExactRecord(rate)) return *exact;
  return DecimalRecord(value);
}

}  // namespace

FrameRate ConvertTDBToFrameRate(const TDB_TimeRecord& inTimeRecord) {
  for (const RateRecord& entry : kRecordsOfNamedRates)
    if (entry.scale == inTimeRecord.scale && entry.sampleSize == inTimeRecord.sampleSize) return entry.rate;
  if (inTimeRecord.scale == 0 || inTimeRecord.sampleSize == 0) return kelpmediatypes::kFrameRate_Zero;
  return FrameRate(static_cast<double>(inTimeRecord.scale) / static_cast<double>(inTimeRecord.sampleSize));
}

TDB_TimeRecord ConvertFrameRateToTDB(const FrameRate& inFrameRate) {
  ML_INPUT_CONTRACT(inFrameRate != kelpmediatypes::kFrameRate_Zero, kSourcePath, 95);
  const double value = inFrameRate.GetValue();
  // No record stands for a rate that is not a number or infinite.
  if (value == 0.0 || !std::isfinite(value)) return MakeRecord(0, 0);
  if (value > 0.0) return RecordOfPositiveRate(inFrameRate, value);
  // The scale is unsigned: a negative rate keeps its sign in sampleSize.
  TDB_TimeRecord record = RecordOfPositiveRate(FrameRate(-value), -value);
  record.sampleSize = -record.sampleSize;
  return record;
}

}  // namespace ML
