#include "kelpmediatypes/AudioChannelLayout.h"

namespace kelpmediatypes {

AudioChannelLayout CreateMonoChannelLayout() { return {{kAudioChannelLabel_Mono}}; }

AudioChannelLayout CreateStereoChannelLayout() {
  return {{kAudioChannelLabel_FrontLeft}, {kAudioChannelLabel_FrontRight}};
}

AudioChannelLayout CreateLegacy51ChannelLayout() {
  return {{kAudioChannelLabel_FrontLeft}, {kAudioChannelLabel_FrontRight},
          {kAudioChannelLabel_BackLeft},  {kAudioChannelLabel_BackRight},
          {kAudioChannelLabel_FrontCenter}, {kAudioChannelLabel_LowFrequency}};
}

AudioChannelLayout Create16ChannelLayout() {
  AudioChannelLayout layout;
  layout.reserve(16);
  for (int index = 0; index < 16; ++index) layout.push_back({DiscreteChannelLabel(index)});
  return layout;
}

}  // namespace kelpmediatypes
