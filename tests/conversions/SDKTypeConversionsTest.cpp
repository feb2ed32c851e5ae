// SDK and back-end value tables: both directions and the defaults.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "PlugHarbor/SDKTypeConversions.h"

namespace {

using namespace kelpmediatypes;

// Checks the conversions between SDK and back-end values by running tables of raw integers through
// them, with values outside the enums to pin the defaults. As casts those integers to the enum
// types the converters take, and IntPair holds an input with its expected result. The later tests
// cover GUID text and audio channel layouts, where the caller's count is both the room available
// and the result, and prefilled arrays show which entries were written.
template <typename To, typename From>
constexpr To As(From value) {
  return static_cast<To>(value);
}

struct IntPair {
  int32_t in;
  int32_t out;
};

TEST(AudioChannelType, BothDirectionsFallToMono) {
  // Back-end values are one below the SDK values, 4 becoming 3. Unknown input gives 0, which is
  // also the result for SDK value 1, so the result alone does not reveal a fallback.
  const IntPair sdkToBE[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 0}, {5, 0}, {-1, 0}};
  for (auto [in, out] : sdkToBE) EXPECT_EQ(ML::SDKToBEAudioChannelType(As<MvAudioChannelType>(in)), out) << in;
  const IntPair beToSDK[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {-1, 1}, {4, 1}};
  for (auto [in, out] : beToSDK) EXPECT_EQ(ML::BEToSDKAudioChannelType(As<MF::AudioChannelType>(in)), out) << in;
}

TEST(AudioSampleType, TablesAndDefaults) {
  // There is no single offset: 7 to 11 move up by three, 12 to 14 move down by five, and 15
  // becomes -2. Values outside 1 to 16 give -1.
  const IntPair sdkToBE[] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},  {7, 10},
                             {8, 11},  {9, 12},  {10, 13}, {11, 14}, {12, 7},  {13, 8}, {14, 9},
                             {15, -2}, {16, 15}, {0, -1},  {17, -1}, {-1, -1}, {INT32_MIN, -1}};
  for (auto [in, out] : sdkToBE) EXPECT_EQ(ML::SDKToBEAudioSampleType(As<MvAudioSampleType>(in)), out) << in;
  // Unknown back-end values give 15, the same SDK value that -2 maps to.
  const IntPair beToSDK[] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},  {5, 5},  {6, 6},   {7, 12},  {8, 13},
                             {9, 14},  {10, 7},  {11, 8},  {12, 9}, {13, 10}, {14, 11}, {15, 16}, {-2, 15},
                             {-1, 15}, {0, 15},  {16, 15}, {INT32_MAX, 15}};
  for (auto [in, out] : beToSDK) EXPECT_EQ(ML::BEToSDKAudioSampleType(As<MF::AudioSampleType>(in)), out) << in;
}

// The round trip holds only when it starts from the SDK side. Back-end -1 becomes SDK 15, which
// returns as -2.
TEST(AudioSampleType, TablesAreInverseOnEverySDKValue) {
  for (int32_t sdk = 1; sdk <= 16; ++sdk)
    EXPECT_EQ(ML::BEToSDKAudioSampleType(ML::SDKToBEAudioSampleType(As<MvAudioSampleType>(sdk))), sdk);
}

TEST(AudioChannelLabel, TwoRangesPassAndEverythingElseIsZero) {
  // The entries sit on both sides of each range edge: 100 to 119 and 127 to 137 pass, 120, 126, 99
  // and 138 do not.
  const IntPair cases[] = {{100, 100}, {119, 119}, {127, 127}, {137, 137}, {110, 110}, {120, 0},
                           {126, 0},   {138, 0},   {99, 0},    {0, 0},     {-100, 0}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(ML::SDKToBEAudioChannelLabel(As<MvAudioChannelLabel>(in)), out) << in;
    EXPECT_EQ(ML::BEToSDKAudioChannelLabel(As<AudioChannelLabel>(in)), out) << in;
  }
  // The sweep finds passing labels that the table does not name: 20 in the first range plus 11 in
  // the second make 31.
  int passing = 0;
  for (int32_t label = -1000; label <= 1000; ++label)
    if (ML::SDKToBEAudioChannelLabel(As<MvAudioChannelLabel>(label)) != 0) ++passing;
  EXPECT_EQ(passing, 31);
}

TEST(FieldType, MinusOneToFourPassOthersGiveThree) {
  // 3 is both a value that passes and the fallback, so a result of 3 may stand for an unknown
  // input.
  const IntPair cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 3}, {-2, 3}, {INT_MAX, 3}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(ML::SDKToBEFieldType(in), out) << in;
    EXPECT_EQ(ML::BEToSDKFieldType(As<FieldType>(in)), out) << in;
  }
}

TEST(AlphaType, SDKToBackEnd) {
  // SDK types 2, 3 and 4 all become 2, so the back-end value alone cannot say which one it was.
  // Unknown values give 0, as type 5 does.
  const std::pair<unsigned, int32_t> cases[] = {{0, 3}, {1, 1}, {2, 2}, {3, 2}, {4, 2},
                                                {5, 0}, {6, 3}, {7, 3}, {8, 0}, {UINT_MAX, 0}};
  for (auto [in, out] : cases) EXPECT_EQ(ML::SDKToBEAlphaType(in), out) << in;
}

TEST(AlphaType, BackEndToSDKSplitsPremultipliedByTheMatteColour) {
  struct Case {
    int32_t backEnd;
    unsigned long colour;
    unsigned sdk;
  };
  // For back-end 2 the low 24 bits of the colour decide: all set gives 3, all clear gives 2,
  // anything else gives 4, even when one bit differs, as in 0x00FFFFFE. The top byte does not
  // count: 0x5AFFFFFF still gives 3.
  const Case cases[] = {
      {0, 0x00FFFFFF, 5},         {1, 0, 1},           {3, 0x00FFFFFF, 7},    {4, 0x00FFFFFF, 0},
      {-1, 0, 0},                 {2, 0x00FFFFFF, 3},  {2, 0xFFFFFFFF, 3},    {2, 0x5AFFFFFF, 3},
      {2, 0x00000000, 2},         {2, 0xFF000000, 2},  {2, 0x00FF00FF, 4},    {2, 0x00FFFFFE, 4},
      {2, 0x00000001, 4},         {2, 0x00010000, 4},
  };
  for (const Case& c : cases) {
    const XKT::ParamColor<unsigned long> colour(c.colour);
    EXPECT_EQ(ML::BEToSDKAlphaType(As<AlphaChannel>(c.backEnd), colour), c.sdk)
        << c.backEnd << " colour " << std::hex << c.colour;
  }
}

TEST(AlphaType, PremultipliedSDKTypesComeBackThroughTheirMatte) {
  using Colour = XKT::ParamColor<unsigned long>;
  // Each matte must suit its type, since it alone restores the difference: 3 becomes 2, and white
  // turns that back into 3. Type 4 needs a colour that is neither black nor white.
  const std::pair<unsigned, Colour> cases[] = {
      {2, Colour::FromBytes(0, 0, 0)}, {3, Colour::FromBytes(255, 255, 255)}, {4, Colour::FromBytes(10, 20, 30)}};
  for (auto [sdk, matte] : cases) EXPECT_EQ(ML::BEToSDKAlphaType(ML::SDKToBEAlphaType(sdk), matte), sdk);
}

TEST(TimeDisplay, PacksKindAndFrameRate) {
  // The result holds two numbers: 0x20018 is 2 in the upper 16 bits and 24 in the lower. Inputs
  // 103 and 104 give the same result, so it cannot be turned back into one input. Unknown inputs
  // give 0.
  const IntPair cases[] = {{100, 0x20018}, {101, 0x20019}, {102, 0x4001E}, {103, 0x2001E}, {104, 0x2001E},
                           {105, 0x20032}, {106, 0x4003C}, {107, 0x2003C}, {108, 0x2003C}, {109, 0x10000},
                           {110, 0x20018}, {99, 0},        {111, 0},       {0, 0},         {-1, 0}};
  for (auto [in, out] : cases) EXPECT_EQ(ML::TimeDisplayToSDKTimeFormat(As<TimeDisplay>(in)), out) << in;
}

TEST(PulldownCadence, OneToTenPassOthersGiveNone) {
  const IntPair cases[] = {{1, 1}, {5, 5}, {10, 10}, {0, 0}, {11, 0}, {-1, 0}};
  for (auto [in, out] : cases) {
    EXPECT_EQ(ML::SDKToKELPPulldownCadence(As<ImporterPulldownCadence>(in)), out) << in;
    EXPECT_EQ(ML::KELPToSDKPulldownCadence(As<PulldownCadence>(in)), out) << in;
  }
}

TEST(GuidToPluginID, WritesLowerCaseTextAndTheTerminator) {
  struct Case {
    GUID guid;
    const char* text;
  };
  // Each field is padded with zeros to its full width, so 0x0000000A becomes 0000000a. The first
  // two of the eight bytes form the fourth group and the other six the last.
  const Case cases[] = {
      {{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}, "12345678-9abc-def0-0102-030405060708"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}},
       "ffffffff-ffff-ffff-ffff-ffffffffffff"},
      {{0x0000000A, 0x000B, 0x000C, {0, 0x0D, 0, 0, 0, 0, 0, 0xE0}}, "0000000a-000b-000c-000d-0000000000e0"},
  };
  for (const Case& c : cases) {
    mvPluginID id;
    // Fills the struct with a non-zero byte, so the terminator checked below must come from the
    // call.
    std::memset(&id, 'x', sizeof id);
    ML::GuidToPluginID(kelpcore::utility::Guid(c.guid), &id);
    // Takes 36 characters by length, 32 digits and four hyphens, so this check does not depend on
    // the terminator.
    EXPECT_EQ(std::string(id.mGUID, 36), c.text);
    EXPECT_EQ(id.mGUID[36], '\0');
  }
  ML::GuidToPluginID(kelpcore::utility::Guid(), nullptr);  // nowhere to write: nothing happens
}

TEST(ChannelLayout, SDKChannelTypeGivesTheFactoryLayout) {
  EXPECT_EQ(ML::SDKAudioChannelTypeToBEAudioChannelLayout(kMvAudioChannelType_Mono), CreateMonoChannelLayout());
  EXPECT_EQ(ML::SDKAudioChannelTypeToBEAudioChannelLayout(kMvAudioChannelType_Stereo), CreateStereoChannelLayout());
  EXPECT_EQ(ML::SDKAudioChannelTypeToBEAudioChannelLayout(kMvAudioChannelType_51), CreateLegacy51ChannelLayout());
  EXPECT_EQ(ML::SDKAudioChannelTypeToBEAudioChannelLayout(kMvAudioChannelType_16Channel), Create16ChannelLayout());
  // Unknown types give an empty layout here, whereas SDKToBEAudioChannelType turns them into mono.
  for (int32_t other : {0, 5, 9, -1}) EXPECT_TRUE(ML::SDKAudioChannelTypeToBEAudioChannelLayout(As<MvAudioChannelType>(other)).empty());
}

// Differs from 0 and lies outside both label ranges, so an entry that was written cannot be
// mistaken for one left alone.
constexpr MvAudioChannelLabel kUntouched = As<MvAudioChannelLabel>(-7);

TEST(ChannelLayout, CountIsClippedAndNothingIsWrittenBeyondIt) {
  struct Case {
    unsigned countIn;
    unsigned countOut;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {8, 2}};
  for (const Case& c : cases) {
    std::vector<MvAudioChannelLabel> labels(8, kUntouched);
    unsigned count = c.countIn;
    ML::BEToSDKAudioChannelLayout(CreateStereoChannelLayout(), count, labels.data());
    // Must stop the test on a mismatch: the loop indexes the stereo layout up to count, and a
    // larger count would read past its end.
    ASSERT_EQ(count, c.countOut) << c.countIn;
    for (unsigned i = 0; i < 8; ++i) {
      const MvAudioChannelLabel expected =
          i >= count ? kUntouched
                     : As<MvAudioChannelLabel>(CreateStereoChannelLayout()[i].mChannelLabel);
      EXPECT_EQ(labels[i], expected) << "count " << c.countIn << " entry " << i;
    }
  }
}

TEST(ChannelLayout, LabelsGoThroughTheLabelConversion) {
  // 120 lies between the two label ranges and 5 below them, so both become 0. They still take up
  // their entries, which keeps the count at 3 and the centre label in second place.
  const AudioChannelLayout layout{{As<AudioChannelLabel>(120)}, {kAudioChannelLabel_FrontCenter}, {As<AudioChannelLabel>(5)}};
  MvAudioChannelLabel labels[3] = {kUntouched, kUntouched, kUntouched};
  unsigned count = 3;
  ML::BEToSDKAudioChannelLayout(layout, count, labels);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(labels[0], 0);
  EXPECT_EQ(labels[1], kAudioChannelLabel_FrontCenter);
  EXPECT_EQ(labels[2], 0);
}

TEST(ChannelLayout, SDKChannelTypeToSDKLabels) {
  // Four more slots than the layout has channels, so a write beyond the sixteenth shows.
  std::vector<MvAudioChannelLabel> labels(20, kUntouched);
  unsigned count = 20;
  ML::SDKAudioChannelTypeToSDKAudioChannelLayout(kMvAudioChannelType_16Channel, count, labels.data());
  ASSERT_EQ(count, 16u);
  const AudioChannelLayout layout = Create16ChannelLayout();
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(labels[i], As<MvAudioChannelLabel>(layout[i].mChannelLabel));
  EXPECT_EQ(labels[16], kUntouched);

  std::vector<MvAudioChannelLabel> none(4, kUntouched);
  count = 4;
  // An unknown type has an empty layout, so the count falls from 4 to 0 and the array stays as it
  // was.
  ML::SDKAudioChannelTypeToSDKAudioChannelLayout(As<MvAudioChannelType>(9), count, none.data());
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(none, std::vector<MvAudioChannelLabel>(4, kUntouched));

  count = 4;
  // With a null array the count becomes 0, although the stereo layout has two labels and there was
  // room for four.
  ML::SDKAudioChannelTypeToSDKAudioChannelLayout(kMvAudioChannelType_Stereo, count, nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace
