// Field types, alpha types, pulldown cadences and time display formats
// between the SDK's numbers and the back end's.
#include <array>
#include <limits>

#include "PlugHarbor/SDKTypeConversions.h"

namespace ML {
namespace {

using MatteColor = XKT::ParamColor<unsigned long>;

// Back-end alpha type of each SDK alpha type 0 to 7.
constexpr std::array<kelpmediatypes::AlphaChannel, 8> kBEAlphaOfSDK{
    kelpmediatypes::kAlphaChannel_Ignore,        kelpmediatypes::kAlphaChannel_Straight,
    kelpmediatypes::kAlphaChannel_Premultiplied, kelpmediatypes::kAlphaChannel_Premultiplied,
    kelpmediatypes::kAlphaChannel_Premultiplied, kelpmediatypes::kAlphaChannel_None,
    kelpmediatypes::kAlphaChannel_Ignore,        kelpmediatypes::kAlphaChannel_Ignore};

// SDK types 2, 3 and 4 all become back-end premultiplied, so the way back needs the matte colour
// to choose among them.
constexpr unsigned int kSDKAlphaNone = 5;
constexpr unsigned int kSDKAlphaStraight = 1;
constexpr unsigned int kSDKAlphaPremultipliedBlack = 2;
constexpr unsigned int kSDKAlphaPremultipliedWhite = 3;
constexpr unsigned int kSDKAlphaPremultipliedOther = 4;
constexpr unsigned int kSDKAlphaIgnore = 7;
constexpr unsigned int kSDKAlphaUnknown = 0;

// Only bytes 0 to 2 of a matte colour are its colour.
bool SameColour(const MatteColor& a, const MatteColor& b) {
  return a.GetByte(0) == b.GetByte(0) && a.GetByte(1) == b.GetByte(1) && a.GetByte(2) == b.GetByte(2);
}

// Bytes 255, 255, 255 give type 3 and 0, 0, 0 give type 2; any other colour, even 255, 255, 254,
// gives type 4.
unsigned int SDKPremultipliedAlphaType(const MatteColor& matte) {
  constexpr uint8_t kFull = std::numeric_limits<uint8_t>::max();
  constexpr uint8_t kEmpty = std::numeric_limits<uint8_t>::min();
  // Built once, at the first call; the language makes that initialization safe across threads.
  static const MatteColor kWhite = MatteColor::FromBytes(kFull, kFull, kFull);
  static const MatteColor kBlack = MatteColor::FromBytes(kEmpty, kEmpty, kEmpty);
  if (SameColour(matte, kWhite)) return kSDKAlphaPremultipliedWhite;
  if (SameColour(matte, kBlack)) return kSDKAlphaPremultipliedBlack;
  return kSDKAlphaPremultipliedOther;
}

// Field types have the same numbers on both sides, -1 to 4, so this guards the casts in both
// directions.
bool IsKnownFieldType(int fieldType) { return fieldType >= -1 && fieldType <= 4; }
bool IsKnownCadence(int32_t cadence) { return cadence >= 1 && cadence <= 10; }

// The kind sits above the low 16 bits and the rate within them: kind 2 at 24 frames is 2 * 65536 +
// 24 = 131096. A rate of 65536 or more would spill into the kind.
constexpr int PackTimeFormat(int kind, int framesPerSecond) { return (kind << 16) | framesPerSecond; }

// SDK time format of each time display 100 to 110.
constexpr std::array<int, 11> kTimeFormatOfDisplay{
    PackTimeFormat(2, 24), PackTimeFormat(2, 25), PackTimeFormat(4, 30), PackTimeFormat(2, 30),
    PackTimeFormat(2, 30), PackTimeFormat(2, 50), PackTimeFormat(4, 60), PackTimeFormat(2, 60),
    PackTimeFormat(2, 60), PackTimeFormat(1, 0),  PackTimeFormat(2, 24)};
// The display that table entry 0 stands for; the entries must stay in display order, without gaps.
constexpr int kFirstTimeDisplay = kelpmediatypes::kTimeDisplay_24Timecode;

}  // namespace

kelpmediatypes::FieldType SDKToBEFieldType(int inFieldType) {
  return IsKnownFieldType(inFieldType) ? static_cast<kelpmediatypes::FieldType>(inFieldType)
                                       : kelpmediatypes::kFieldType_Unknown;
}

int BEToSDKFieldType(kelpmediatypes::FieldType inFieldType) {
  return IsKnownFieldType(inFieldType) ? static_cast<int>(inFieldType) : kelpmediatypes::kFieldType_Unknown;
}

kelpmediatypes::AlphaChannel SDKToBEAlphaType(unsigned int inAlphaType) {
  // The number is unsigned, so the upper bound is enough. From 8 up the answer is None, the same
  // as for type 5.
  return inAlphaType < kBEAlphaOfSDK.size() ? kBEAlphaOfSDK[inAlphaType] : kelpmediatypes::kAlphaChannel_None;
}

// The matte colour matters only for premultiplied alpha. The trip from SDK to back end and back is
// not exact: types 0 and 6 become Ignore, which returns as 7.
unsigned int BEToSDKAlphaType(kelpmediatypes::AlphaChannel inAlphaType, XKT::ParamColor<unsigned long> inMatteColor) {
  switch (inAlphaType) {
    case kelpmediatypes::kAlphaChannel_None: return kSDKAlphaNone;
    case kelpmediatypes::kAlphaChannel_Straight: return kSDKAlphaStraight;
    case kelpmediatypes::kAlphaChannel_Premultiplied: return SDKPremultipliedAlphaType(inMatteColor);
    case kelpmediatypes::kAlphaChannel_Ignore: return kSDKAlphaIgnore;
    default: return kSDKAlphaUnknown;
  }
}

int TimeDisplayToSDKTimeFormat(kelpmediatypes::TimeDisplay inTimeDisplay) {
  // Display 106 gives index 6, the entry for kind 4 at 60 frames. A display below the first gives
  // a negative index, which the next line refuses.
  const int index = static_cast<int>(inTimeDisplay) - kFirstTimeDisplay;
  const bool listed = index >= 0 && index < static_cast<int>(kTimeFormatOfDisplay.size());
  // 0 cannot be mistaken for a listed format, since each entry has a kind above 0.
  return listed ? kTimeFormatOfDisplay[index] : 0;
}

kelpmediatypes::PulldownCadence SDKToKELPPulldownCadence(ImporterPulldownCadence inCadence) {
  // Cadences 1 to 10 carry the same number on both sides; anything else becomes None, here and in
  // KELPToSDKPulldownCadence.
  return IsKnownCadence(inCadence) ? static_cast<kelpmediatypes::PulldownCadence>(inCadence)
                                   : kelpmediatypes::kPulldownCadence_None;
}

ImporterPulldownCadence KELPToSDKPulldownCadence(kelpmediatypes::PulldownCadence inCadence) {
  return IsKnownCadence(inCadence) ? static_cast<ImporterPulldownCadence>(inCadence) : kImporterPulldownCadence_None;
}

}  // namespace ML
