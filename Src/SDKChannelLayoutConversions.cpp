// Channel layouts between the SDK's channel types and label arrays and the
// back end's layouts.
#include <algorithm>

#include "PlugHarbor/SDKTypeConversions.h"

namespace ML {

kelpmediatypes::AudioChannelLayout SDKAudioChannelTypeToBEAudioChannelLayout(MvAudioChannelType inType) {
  switch (inType) {
    case kMvAudioChannelType_Mono: return kelpmediatypes::CreateMonoChannelLayout();
    case kMvAudioChannelType_Stereo: return kelpmediatypes::CreateStereoChannelLayout();
    case kMvAudioChannelType_51: return kelpmediatypes::CreateLegacy51ChannelLayout();
    case kMvAudioChannelType_16Channel: return kelpmediatypes::Create16ChannelLayout();
    // An unlisted type gets a default-constructed layout here, not the mono that
    // SDKToBEAudioChannelType falls back to.
    default: return {};
  }
}

void BEToSDKAudioChannelLayout(kelpmediatypes::AudioChannelLayout inLayout, unsigned int& ioChannelCount,
                               MvAudioChannelLabel* outLabels) {
  // A null array is not a way to ask for the size: the count comes back as 0.
  if (outLabels == nullptr) {
    ioChannelCount = 0;
    return;
  }
  // The count comes in as the room in outLabels and goes out as the labels written. For a layout
  // of 6 channels, room for 8 gives 6, and room for 2 gives the first 2 only.
  ioChannelCount = static_cast<unsigned int>(std::min<std::size_t>(ioChannelCount, inLayout.size()));
  for (unsigned int channel = 0; channel < ioChannelCount; ++channel)
    outLabels[channel] = BEToSDKAudioChannelLabel(inLayout[channel].mChannelLabel);
}

void SDKAudioChannelTypeToSDKAudioChannelLayout(MvAudioChannelType inType, unsigned int& ioChannelCount,
                                                MvAudioChannelLabel* outLabels) {
  // Passing through the back-end layout keeps one source for the channel order of each type.
  BEToSDKAudioChannelLayout(SDKAudioChannelTypeToBEAudioChannelLayout(inType), ioChannelCount, outLabels);
}

}  // namespace ML
