// Audio stream types of the host's media foundation.
#pragma once

#include <cstdint>

namespace MF {

// The channel arrangement of an audio stream.
enum AudioChannelType : int32_t {
  kAudioChannelType_Mono = 0,
  kAudioChannelType_Stereo = 1,
  kAudioChannelType_51 = 2,
  kAudioChannelType_16Channel = 3,
};

// The sample format of an audio stream. 1 to 15 are the sample formats that
// the back end reads and writes; the two negative values are not formats.
enum AudioSampleType : int32_t {
  kAudioSampleType_Other = -2,    // a format this host has no number for
  kAudioSampleType_Invalid = -1,  // no format
  kAudioSampleType_First = 1,
  kAudioSampleType_Last = 15,
};

}  // namespace MF
