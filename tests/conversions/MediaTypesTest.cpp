// The host media-type layer: frame rates, tick times, channel layouts and the
// video-frame library's pixel-format tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "MF/PixelFormat.h"
#include "VF/PixelFormat.h"
#include "kelpmediatypes/AudioChannelLayout.h"
#include "kelpmediatypes/FrameRate.h"
#include "kelpmediatypes/TickTime.h"

namespace {

using namespace kelpmediatypes;

// Pairs a rate with its exact whole-number fraction, so that frame lengths can be checked in
// integer arithmetic, apart from the double inside FrameRate.
struct NamedRate {
  const char* name;
  FrameRate rate;
  int64_t numerator;  // frames per second = numerator / denominator
  int64_t denominator;
};

const NamedRate kNamedRates[] = {
    {"Video15", kFrameRate_Video15, 15, 1},           {"23976", kFrameRate_23976, 24000, 1001},
    {"Film24", kFrameRate_Film24, 24, 1},             {"VideoPAL", kFrameRate_VideoPAL, 25, 1},
    {"VideoNTSC", kFrameRate_VideoNTSC, 30000, 1001}, {"Video30", kFrameRate_Video30, 30, 1},
    {"VideoPAL_HD", kFrameRate_VideoPAL_HD, 50, 1},   {"VideoNTSC_HD", kFrameRate_VideoNTSC_HD, 60000, 1001},
    {"Video60", kFrameRate_Video60, 60, 1},           {"Video100", kFrameRate_Video100, 100, 1},
};

// Comparison is exact, without a tolerance. 30000.0 / 1001.0 yields the very double of the NTSC
// constant, while 29.97 differs from it by about 0.00003 and counts as another rate. NaN is
// unequal even to itself, as for plain doubles.
TEST(FrameRate, KeepsItsDoubleAndComparesByIt) {
  for (double value : {29.97, 0.5, 1e-300, -25.0, 123456.789}) EXPECT_EQ(FrameRate(value).GetValue(), value);
  EXPECT_EQ(FrameRate(30000.0 / 1001.0), kFrameRate_VideoNTSC);
  EXPECT_NE(FrameRate(29.97), kFrameRate_VideoNTSC);
  EXPECT_NE(FrameRate(23.976), kFrameRate_23976);
  EXPECT_EQ(FrameRate(), kFrameRate_Zero);
  const FrameRate notANumber(std::nan(""));
  EXPECT_NE(notANumber, notANumber);
}

TEST(FrameRate, EveryNamedRateLastsAWholeNumberOfTicks) {
  for (const NamedRate& named : kNamedRates) {
    SCOPED_TRACE(named.name);
    // Without a zero remainder the division below would round, and the expected length would no
    // longer be exact.
    ASSERT_EQ(kTicksPerSecond * named.denominator % named.numerator, 0);
    EXPECT_EQ(named.rate.GetTicksPerFrame(), kTicksPerSecond * named.denominator / named.numerator);
  }
}

TEST(FrameRate, RatesWithoutAFrameLengthGiveZeroTicks) {
  // A frame length must be a positive whole number of ticks that fits its type. Twice
  // kTicksPerSecond would need half a tick per frame, and 1e-300 a length far beyond 64 bits.
  const double kNoLength[] = {0.0, -0.0, -25.0, std::numeric_limits<double>::infinity(), std::nan(""),
                              2.0 * kTicksPerSecond, kTicksPerSecond + 1.0, 1e-300};
  for (double value : kNoLength) EXPECT_EQ(FrameRate(value).GetTicksPerFrame(), 0) << value;
  // The fastest rate that still has a length: one tick for each frame.
  EXPECT_EQ(FrameRate(static_cast<double>(kTicksPerSecond)).GetTicksPerFrame(), 1);
}

TEST(TickTime, FramesAndTimesRoundTripAtEveryNamedRate) {
  for (const NamedRate& named : kNamedRates) {
    SCOPED_TRACE(named.name);
    // Zero and the negative frames matter most. One tick before frame 0 must belong to frame -1,
    // which needs rounding down; cutting toward zero would give 0.
    for (int64_t frame : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1000}, int64_t{-77}, int64_t{1} << 30}) {
      const TickTime start = TickTime::FramesToTime(frame, named.rate);
      EXPECT_EQ(start.ToFrame64(named.rate), frame);
      // The last tick of the frame before still belongs to that frame.
      EXPECT_EQ((start - TickTime::TicksToTime(1)).ToFrame64(named.rate), frame - 1);
    }
  }
}

TEST(TickTime, OneHourOfNTSCHoldsItsKnownFrameCount) {
  // 3600 s at 30000/1001 frames per second is 107892.1 frames.
  const TickTime hour = TickTime::TicksToTime(3600 * kTicksPerSecond);
  // The started frame is not counted, so 107892.1 gives 107892. At 25 frames per second the hour
  // is exactly 3600 * 25 = 90000 frames.
  EXPECT_EQ(hour.ToFrame32(kFrameRate_VideoNTSC), 107892);
  EXPECT_EQ(hour.ToFrame32(kFrameRate_VideoPAL), 90000);
}

TEST(TickTime, FrameNumbersClampAndTimesSaturate) {
  // Ten past the 32-bit range yet small for 64 bits, so the time itself is exact and only the
  // conversion to a 32-bit frame number has to clamp.
  const int64_t beyond32 = int64_t{std::numeric_limits<int32_t>::max()} + 10;
  EXPECT_EQ(TickTime::FramesToTime(beyond32, kFrameRate_VideoPAL).ToFrame32(kFrameRate_VideoPAL),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TickTime::FramesToTime(-beyond32, kFrameRate_VideoPAL).ToFrame32(kFrameRate_VideoPAL),
            std::numeric_limits<int32_t>::min());

  // Half the 64-bit range is a valid frame number, but a film frame lasts many more than two
  // ticks, so the product overflows and must stop at the limit of its sign.
  const int64_t huge = std::numeric_limits<int64_t>::max() / 2;
  EXPECT_EQ(TickTime::FramesToTime(huge, kFrameRate_Film24), kTime_Max);
  EXPECT_EQ(TickTime::FramesToTime(-huge, kFrameRate_Film24), kTime_Min);
  // The zero rate has no frame length, so both directions answer zero instead of dividing by it.
  EXPECT_EQ(TickTime::FramesToTime(12, kFrameRate_Zero), kTime_Zero);
  EXPECT_EQ(TickTime::TicksToTime(123456789).ToFrame64(kFrameRate_Zero), 0);
}

TEST(TickTime, ArithmeticSaturatesAndKeepsInvalid) {
  const TickTime one = TickTime::TicksToTime(1);
  EXPECT_EQ((TickTime::TicksToTime(40) + TickTime::TicksToTime(2)).GetTicks(), 42);
  EXPECT_EQ((TickTime::TicksToTime(40) - TickTime::TicksToTime(42)).GetTicks(), -2);
  EXPECT_EQ(kTime_Max + one, kTime_Max);
  EXPECT_EQ(kTime_Min - one, kTime_Min);
  // The first subtraction gives the negative of kTime_Max, and only the second runs past the lower
  // end and saturates.
  EXPECT_EQ(kTime_Zero - kTime_Max - kTime_Max, kTime_Min);
  // Invalid has to be recognised on either side before any arithmetic; otherwise adding a tick
  // would turn it into an ordinary time.
  EXPECT_EQ(kTime_Invalid + one, kTime_Invalid);
  EXPECT_EQ(one - kTime_Invalid, kTime_Invalid);
  // Invalid sorts below the smallest valid time, so a result saturated at kTime_Min cannot be
  // mistaken for it.
  EXPECT_LT(kTime_Invalid, kTime_Min);
}

TEST(ChannelLayouts, FactoriesGiveDistinctLabelsOfTheKnownRanges) {
  struct Case {
    AudioChannelLayout layout;
    std::size_t channels;
  };
  const Case cases[] = {{CreateMonoChannelLayout(), 1},
                        {CreateStereoChannelLayout(), 2},
                        {CreateLegacy51ChannelLayout(), 6},
                        {Create16ChannelLayout(), 16}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.layout.size(), c.channels);
    // A set drops repeats, so its final size equals the channel count only if no two channels
    // share a label.
    std::set<int32_t> labels;
    for (const AudioChannelDescription& channel : c.layout) {
      const int32_t label = channel.mChannelLabel;
      // Two separate ranges are accepted, and labels 120 to 126 between them fail.
      EXPECT_TRUE((label >= 100 && label <= 119) || (label >= 127 && label <= 137)) << label;
      labels.insert(label);
    }
    EXPECT_EQ(labels.size(), c.channels);
  }
  EXPECT_EQ(CreateStereoChannelLayout()[0].mChannelLabel, kAudioChannelLabel_FrontLeft);
}

TEST(VFPixelFormat, KnownFormatsMapBothWaysAndTheRestAreInvalid) {
  const std::pair<VF::SDKPixelFormat, PixelFormat> known[] = {
      {VF::kSDKPixelFormat_BGRA_4444_8u, MF::kPixelFormat_BGRA_4444_8u},
      {VF::kSDKPixelFormat_BGRA_4444_16u, MF::kPixelFormat_BGRA_4444_16u},
      {VF::kSDKPixelFormat_BGRA_4444_32f, MF::kPixelFormat_BGRA_4444_32f},
      {VF::kSDKPixelFormat_VUYA_4444_8u, MF::kPixelFormat_VUYA_4444_8u},
      {VF::kSDKPixelFormat_VUYA_4444_32f, MF::kPixelFormat_VUYA_4444_32f},
  };
  // Checking both directions on each pair keeps the two mapping functions inverse to each other
  // for these formats.
  for (const auto& [sdk, backEnd] : known) {
    EXPECT_EQ(VF::SDKToBEPixelFormat(sdk), backEnd);
    EXPECT_EQ(VF::BEToSDKPixelFormat(backEnd), sdk);
  }
  for (VF::SDKPixelFormat sdk : {VF::kSDKPixelFormat_Invalid, VF::SDKPixelFormat{0}, VF::SDKPixelFormat{0x41424344}})
    EXPECT_EQ(VF::SDKToBEPixelFormat(sdk), MF::kPixelFormat_Invalid) << std::hex << sdk;
  // The last entry joins a known layout to an unknown second field, so a match on the layout alone
  // would be caught. The ARGB format is a named one that still has no SDK counterpart.
  for (PixelFormat backEnd : {MF::kPixelFormat_Invalid, MF::kPixelFormat_ARGB_4444_8u,
                              PixelFormat{MF::kPixelFormat_BGRA_4444_8u.mLayout, 99}})
    EXPECT_EQ(VF::BEToSDKPixelFormat(backEnd), VF::kSDKPixelFormat_Invalid);

  char spelled[4];
  // Copies the bytes in memory order, so the expected spelling depends on the machine's byte
  // order. The array has no terminating null, hence the explicit length of 4 below.
  std::memcpy(spelled, &VF::kSDKPixelFormat_Invalid, sizeof spelled);
  EXPECT_EQ(std::string(spelled, 4), "badf");
}

}  // namespace
