// Frame rates to and from legacy time-base records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "PlugHarbor/LegacyTime.h"
#include "TestEnvironment.h"
#include "kelpcore/Errors.h"

namespace {

using namespace kelpmediatypes;

// The parameters put scale first because value rarely matters here, while the record itself begins
// with value.
TDB_TimeRecord Record(uint32_t scale, int32_t sampleSize, int32_t value = 0) { return {value, scale, sampleSize}; }

// A record means scale / sampleSize frames per second. Ratios of 29.97, 23.976 and 59.94 are
// replaced by the exact named rates however they are written: 2997 / 125 is 23.976 and gives 24000
// / 1001. Other ratios are divided as they stand.
TEST(ConvertTDBToFrameRate, RecordsOfNamedRatesAndTheGeneralRule) {
  struct Case {
    TDB_TimeRecord record;
    FrameRate rate;
  };
  // Scale is unsigned, so 0x80000000 must stay positive, and the division keeps fractions:
  // 0xFFFFFFFF / 2 is 2147483647.5. A zero in either field gives the zero rate instead of a
  // division by zero.
  const Case cases[] = {
      {Record(2997, 100), kFrameRate_VideoNTSC},
      {Record(29970, 1000), kFrameRate_VideoNTSC},
      {Record(23976, 1000), kFrameRate_23976},
      {Record(2997, 125), kFrameRate_23976},
      {Record(59940, 1000), kFrameRate_VideoNTSC_HD},
      {Record(5994, 100), kFrameRate_VideoNTSC_HD},
      {Record(2997, 50), kFrameRate_VideoNTSC_HD},
      {Record(30000, 1001), FrameRate(30000.0 / 1001.0)},
      {Record(25, 1), FrameRate(25.0)},
      {Record(25, 1, 12345), FrameRate(25.0)},  // value is ignored
      {Record(0x80000000u, 1), FrameRate(2147483648.0)},
      {Record(0xFFFFFFFFu, 2), FrameRate(2147483647.5)},
      {Record(25, -1), FrameRate(-25.0)},
      {Record(0, 1), kFrameRate_Zero},
      {Record(25, 0), kFrameRate_Zero},
      {Record(0, 0), kFrameRate_Zero},
  };
  for (const Case& c : cases) {
    const FrameRate rate = ML::ConvertTDBToFrameRate(c.record);
    EXPECT_EQ(rate.GetValue(), c.rate.GetValue()) << c.record.scale << "/" << c.record.sampleSize;
  }
}

struct RateCase {
  double rate;
  uint32_t scale;
  int32_t sampleSize;
};

// Compares the fields rather than the quotient, since 125 / 10 and 25 / 2 are the same rate but
// different records.
void ExpectRecord(const FrameRate& rate, uint32_t scale, int32_t sampleSize) {
  const TDB_TimeRecord record = ML::ConvertFrameRateToTDB(rate);
  EXPECT_EQ(record.value, 0);
  EXPECT_EQ(record.scale, scale) << rate.GetValue();
  EXPECT_EQ(record.sampleSize, sampleSize) << rate.GetValue();
}

// Rates equal to a named constant give its whole-number fraction, so 30000 / 1001 is not cut to
// three decimals.
TEST(ConvertFrameRateToTDB, NamedRatesGiveTheirExactRecords) {
  const RateCase cases[] = {
      {kFrameRate_Video15.GetValue(), 15, 1},          {kFrameRate_23976.GetValue(), 24000, 1001},
      {kFrameRate_Film24.GetValue(), 24, 1},           {kFrameRate_VideoPAL.GetValue(), 25, 1},
      {kFrameRate_VideoNTSC.GetValue(), 30000, 1001},  {kFrameRate_Video30.GetValue(), 30, 1},
      {kFrameRate_VideoPAL_HD.GetValue(), 50, 1},      {kFrameRate_VideoNTSC_HD.GetValue(), 60000, 1001},
      {kFrameRate_Video60.GetValue(), 60, 1},          {kFrameRate_Video100.GetValue(), 100, 1},
  };
  for (const RateCase& c : cases) ExpectRecord(FrameRate(c.rate), c.scale, c.sampleSize);
}

TEST(ConvertFrameRateToTDB, OtherRatesBecomeDecimalsOfAtMostThreePlaces) {
  // The denominator is the power of ten for the places kept, and the fraction is not reduced: 12.5
  // gives 125 / 10. Further places are cut, except that a carry, as in 12.3459, adds one to the
  // third. 29.9999 thus carries to 30 and is written 300 / 10, still with one place.
  const RateCase cases[] = {
      {29.97, 2997, 100},     {59.94, 5994, 100},   {23.976, 23976, 1000}, {12.5, 125, 10},
      {23.456, 23456, 1000},  {7.0, 7, 1},          {1.0, 1, 1},           {99.99, 9999, 100},
      // A fourth place of exactly 9 rounds the third up and carries; 8 or 5 do not.
      {12.3459, 12346, 1000}, {12.3458, 12345, 1000}, {29.9995, 29999, 1000}, {99.9999, 99999, 1000},
      {29.9999, 300, 10},     {1.9999, 20, 10},     {99.99999, 1000, 10},
      // Rates below 1 have no whole part.
      {0.5, 5, 10},           {0.001, 1, 1000},     {0.0999, 1, 10},       {0.9999, 10, 10},
      {0.0001, 0, 1},
      // From 100.1 on, whole frames per second.
      {100.09, 10009, 100},   {100.1, 100, 1},      {119.88, 119, 1},      {240.0, 240, 1},
  };
  for (const RateCase& c : cases) ExpectRecord(FrameRate(c.rate), c.scale, c.sampleSize);
}

TEST(ConvertFrameRateToTDB, RatesTheRecordCannotHoldAsIs) {
  // The sign goes into sampleSize because scale is unsigned, and the magnitude is converted as
  // usual, so the negated NTSC rate still gives 30000 with -1001. Magnitudes too large for scale
  // stop at 0xFFFFFFFF, and infinities and NaN give 0 / 0, which reads back as the zero rate.
  const RateCase cases[] = {
      {4294967295.9, 0xFFFFFFFFu, 1},
      {4294967296.0 + 5.0, 0xFFFFFFFFu, 1},  // saturates rather than wrapping to 5
      {1e300, 0xFFFFFFFFu, 1},
      {-25.0, 25, -1},
      {-29.97, 2997, -100},
      {-kFrameRate_VideoNTSC.GetValue(), 30000, -1001},
      {-240.0, 240, -1},
      {std::numeric_limits<double>::infinity(), 0, 0},
      {-std::numeric_limits<double>::infinity(), 0, 0},
      {std::nan(""), 0, 0},
  };
  for (const RateCase& c : cases) ExpectRecord(FrameRate(c.rate), c.scale, c.sampleSize);
}

// This does not hold for arbitrary decimals. 29.97 becomes 2997 / 100, which reads back as the
// exact NTSC rate, and 119.88 becomes 119 / 1, so neither would pass in the second list.
TEST(LegacyTime, EveryNamedRateRoundTrips) {
  const FrameRate named[] = {kFrameRate_Video15,   kFrameRate_23976,       kFrameRate_Film24, kFrameRate_VideoPAL,
                             kFrameRate_VideoNTSC, kFrameRate_Video30,     kFrameRate_VideoPAL_HD,
                             kFrameRate_VideoNTSC_HD, kFrameRate_Video60, kFrameRate_Video100};
  for (const FrameRate& rate : named) EXPECT_EQ(ML::ConvertTDBToFrameRate(ML::ConvertFrameRateToTDB(rate)), rate) << rate.GetValue();
  // Decimal and negative records come back as the rate they stand for.
  for (double value : {12.5, 23.456, 0.5, 240.0, -25.0})
    EXPECT_EQ(ML::ConvertTDBToFrameRate(ML::ConvertFrameRateToTDB(FrameRate(value))).GetValue(), value);
}

// Holds the last report and the number of calls. The texts are copied into strings, so they stay
// usable after the hook has returned.
struct ContractReport {
  int calls = 0;
  std::string condition;
  std::string file;
  int line = 0;
};
// Global because the hook is a plain function pointer with no argument through which a test could
// pass its own object.
ContractReport gReport;

// Records the report and returns false; the test expects the conversion to throw afterwards all
// the same.
bool RecordContractReport(const char* condition, const char* file, int line) {
  ++gReport.calls;
  gReport.condition = condition;
  gReport.file = file;
  gReport.line = line;
  return false;
}

TEST(ConvertFrameRateToTDB, ZeroRateViolatesTheInputContract) {
  phtest::TempDir home;
  phtest::UseSandboxSettings(home);
  kelpcore::debug::SetContractDialogHook(&RecordContractReport);
  // Negative zero compares equal to zero, so it must break the contract too.
  for (double zero : {0.0, -0.0}) {
    // Reset for each rate, so that the count of 1 below belongs to this conversion alone.
    gReport = {};
    try {
      ML::ConvertFrameRateToTDB(FrameRate(zero));
      // ADD_FAILURE lets the test go on, whereas FAIL would return at once and leave the hook
      // installed for later tests.
      ADD_FAILURE() << "a zero rate converted without an error";
    } catch (const kelpcore::config::HostError& error) {
      EXPECT_EQ(error.GetLevel(), 0);
      EXPECT_EQ(error.GetKey(), u"$$$/kelpcore/utility/Error/Contract/InputContractViolation="
                                u"An input contract violation has occurred!");
      EXPECT_TRUE(error.GetValues().empty());
    }
    EXPECT_EQ(gReport.calls, 1);
    // The condition, file and position are compared literally, so they are part of the expected
    // behaviour: rewording the condition in the converter breaks this test.
    EXPECT_EQ(gReport.condition, "inFrameRate != kelpmediatypes::kFrameRate_Zero");
    EXPECT_EQ(gReport.file, "..\\..\\Src\\LegacyTime");
    EXPECT_EQ(gReport.line, 95);
  }
  // The hook outlives the test unless it is taken out here.
  kelpcore::debug::SetContractDialogHook(nullptr);
}

}  // namespace
