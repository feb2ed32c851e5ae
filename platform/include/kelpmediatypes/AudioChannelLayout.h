// Audio channel labels, channel descriptions and the standard channel
// layouts of the host's media-type library.
#pragma once

#include <cstdint>
#include <vector>

namespace kelpmediatypes {

// What one audio channel carries. Two numbered families: 100 to 119 are
// twenty discrete channels without a speaker position, 127 to 137 are the
// speaker positions. 0 is no label; 120 to 126 are not used.
enum AudioChannelLabel : int32_t {
  kAudioChannelLabel_Invalid = 0,
  kAudioChannelLabel_FirstDiscrete = 100,
  kAudioChannelLabel_LastDiscrete = 119,
  kAudioChannelLabel_Mono = 127,
  kAudioChannelLabel_FrontLeft = 128,
  kAudioChannelLabel_FrontRight = 129,
  kAudioChannelLabel_FrontCenter = 130,
  kAudioChannelLabel_LowFrequency = 131,
  kAudioChannelLabel_BackLeft = 132,
  kAudioChannelLabel_BackRight = 133,
  kAudioChannelLabel_BackCenter = 134,
  kAudioChannelLabel_SideLeft = 135,
  kAudioChannelLabel_SideRight = 136,
  kAudioChannelLabel_TopCenter = 137,
};

// The label of discrete channel `index` (0 to 19).
constexpr AudioChannelLabel DiscreteChannelLabel(int index) {
  return static_cast<AudioChannelLabel>(kAudioChannelLabel_FirstDiscrete + index);
}

// One channel of a layout.
struct AudioChannelDescription {
  AudioChannelLabel mChannelLabel = kAudioChannelLabel_Invalid;
  friend bool operator==(const AudioChannelDescription&, const AudioChannelDescription&) = default;
};

// The channels of a stream, in channel order.
using AudioChannelLayout = std::vector<AudioChannelDescription>;

// Mono.
AudioChannelLayout CreateMonoChannelLayout();
// FrontLeft, FrontRight.
AudioChannelLayout CreateStereoChannelLayout();
// The legacy 5.1 channel order: FrontLeft, FrontRight, BackLeft, BackRight,
// FrontCenter, LowFrequency.
AudioChannelLayout CreateLegacy51ChannelLayout();
// Discrete channels 0 to 15.
AudioChannelLayout Create16ChannelLayout();

}  // namespace kelpmediatypes
