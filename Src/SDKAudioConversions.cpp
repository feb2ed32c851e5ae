// Audio channel types, sample types and channel labels between the SDK's
// numbers and the back end's.
#include <array>

#include "PlugHarbor/SDKTypeConversions.h"

namespace ML {
namespace {

// Back-end sample type of each SDK sample type 1 to 16 (index 0 unused).
constexpr std::array<int32_t, 17> kBESampleTypeOfSDK{-1, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 7, 8, 9, -2, 15};
// SDK sample type of each back-end sample type 1 to 15 (index 0 unused).
constexpr std::array<int32_t, 16> kSDKSampleTypeOfBE{15, 1, 2, 3, 4, 5, 6, 12, 13, 14, 7, 8, 9, 10, 11, 16};
// This answers back-end numbers outside 1 to 15. SDK type 15 maps to -2, which is outside that
// range, so it still comes back as 15.
constexpr int32_t kSDKSampleTypeWithoutBE = 15;
constexpr int32_t kBESampleTypeWithoutSDK = -1;

// The numbers are the same on both sides, so one test serves both directions. The gap from 120 to
// 126 is refused.
bool IsKnownChannelLabel(int32_t label) { return (label >= 100 && label <= 119) || (label >= 127 && label <= 137); }

}  // namespace

// A type not listed here becomes mono, so the caller cannot tell it from real mono.
MF::AudioChannelType SDKToBEAudioChannelType(MvAudioChannelType inType) {
  switch (inType) {
    case kMvAudioChannelType_Stereo: return MF::kAudioChannelType_Stereo;
    case kMvAudioChannelType_51: return MF::kAudioChannelType_51;
    case kMvAudioChannelType_16Channel: return MF::kAudioChannelType_16Channel;
    default: return MF::kAudioChannelType_Mono;
  }
}

MvAudioChannelType BEToSDKAudioChannelType(MF::AudioChannelType inType) {
  switch (inType) {
    case MF::kAudioChannelType_Stereo: return kMvAudioChannelType_Stereo;
    case MF::kAudioChannelType_51: return kMvAudioChannelType_51;
    case MF::kAudioChannelType_16Channel: return kMvAudioChannelType_16Channel;
    default: return kMvAudioChannelType_Mono;
  }
}

MF::AudioSampleType SDKToBEAudioSampleType(MvAudioSampleType inType) {
  // The test keeps negative and too large numbers from indexing the table, and leaves out the
  // unused entry 0.
  const bool listed = inType >= 1 && inType < static_cast<int32_t>(kBESampleTypeOfSDK.size());
  return static_cast<MF::AudioSampleType>(listed ? kBESampleTypeOfSDK[inType] : kBESampleTypeWithoutSDK);
}

MvAudioSampleType BEToSDKAudioSampleType(MF::AudioSampleType inType) {
  const bool listed = inType >= 1 && inType < static_cast<int32_t>(kSDKSampleTypeOfBE.size());
  // This undoes the other table: SDK type 7 becomes back-end 10, and entry 10 here is 7 again. A
  // type added to one table needs its partner in the other.
  return static_cast<MvAudioSampleType>(listed ? kSDKSampleTypeOfBE[inType] : kSDKSampleTypeWithoutBE);
}

kelpmediatypes::AudioChannelLabel SDKToBEAudioChannelLabel(MvAudioChannelLabel inLabel) {
  // A known label keeps its number; only the type changes.
  return IsKnownChannelLabel(inLabel) ? static_cast<kelpmediatypes::AudioChannelLabel>(inLabel)
                                      : kelpmediatypes::kAudioChannelLabel_Invalid;
}

MvAudioChannelLabel BEToSDKAudioChannelLabel(kelpmediatypes::AudioChannelLabel inLabel) {
  return IsKnownChannelLabel(inLabel) ? static_cast<MvAudioChannelLabel>(inLabel) : kMvAudioChannelLabel_Invalid;
}

}  // namespace ML
