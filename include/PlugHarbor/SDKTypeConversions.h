// Conversions between the plug-in SDK's numbered media values and the back
// end's: audio channel types, sample types and channel labels, channel
// layouts, field types, alpha types, pulldown cadences, time display formats
// and plug-in IDs. Every function is pure and thread-safe, reports no error
// and maps a value that its table does not list to the default given here.
#pragma once

#include <vector>

#include "MF/AudioTypes.h"
#include "PlugHarbor/Export.h"
#include "PlugHarbor/SDKTypes.h"
#include "XKT/ParamTypes.h"
#include "kelpcore/Guid.h"
#include "kelpmediatypes/AudioChannelLayout.h"
#include "kelpmediatypes/MediaEnums.h"

namespace ML {

// SDK 1, 2, 3, 4 <-> back end 0, 1, 2, 3 (mono, stereo, legacy 5.1, 16
// channels). Any other value on either side gives the mono entry.
PLUGHARBOR_EXPORT MF::AudioChannelType SDKToBEAudioChannelType(MvAudioChannelType inType);
PLUGHARBOR_EXPORT MvAudioChannelType BEToSDKAudioChannelType(MF::AudioChannelType inType);

// SDK 1-6 <-> back end 1-6, SDK 7-11 <-> back end 10-14, SDK 12-14 <-> back
// end 7-9, SDK 16 <-> back end 15, SDK 15 <-> back end -2. Any other SDK
// value gives back end -1; any other back-end value gives SDK 15.
PLUGHARBOR_EXPORT MF::AudioSampleType SDKToBEAudioSampleType(MvAudioSampleType inType);
PLUGHARBOR_EXPORT MvAudioSampleType BEToSDKAudioSampleType(MF::AudioSampleType inType);

// The identity on 100-119 and 127-137; any other value gives 0.
PLUGHARBOR_EXPORT kelpmediatypes::AudioChannelLabel SDKToBEAudioChannelLabel(MvAudioChannelLabel inLabel);
PLUGHARBOR_EXPORT MvAudioChannelLabel BEToSDKAudioChannelLabel(kelpmediatypes::AudioChannelLabel inLabel);

// The identity on -1 to 4; any other value gives 3.
PLUGHARBOR_EXPORT kelpmediatypes::FieldType SDKToBEFieldType(int inFieldType);
PLUGHARBOR_EXPORT int BEToSDKFieldType(kelpmediatypes::FieldType inFieldType);

// SDK 0-7 give back end 3, 1, 2, 2, 2, 0, 3, 3; any other value gives 0.
PLUGHARBOR_EXPORT kelpmediatypes::AlphaChannel SDKToBEAlphaType(unsigned int inAlphaType);
// Back end 0 gives SDK 5, 1 gives 1, 3 gives 7, any value outside 0-3 gives
// 0. Back end 2 (premultiplied) is split by the matte colour, of which only
// bytes 0 to 2 count: all 255 (white) gives 3, all 0 (black) gives 2, any
// other colour gives 4.
PLUGHARBOR_EXPORT unsigned int BEToSDKAlphaType(kelpmediatypes::AlphaChannel inAlphaType,
                                                XKT::ParamColor<unsigned long> inMatteColor);

// The SDK time format of a back-end time display: the format kind in the high
// 16 bits, whole frames per second in the low 16 bits. 100 and 110 give
// 0x20018, 101 0x20019, 102 0x4001E, 103 and 104 0x2001E, 105 0x20032, 106
// 0x4003C, 107 and 108 0x2003C, 109 0x10000; any other value gives 0.
PLUGHARBOR_EXPORT int TimeDisplayToSDKTimeFormat(kelpmediatypes::TimeDisplay inTimeDisplay);

// The identity on 1 to 10; any other value gives 0.
PLUGHARBOR_EXPORT kelpmediatypes::PulldownCadence SDKToKELPPulldownCadence(ImporterPulldownCadence inCadence);
PLUGHARBOR_EXPORT ImporterPulldownCadence KELPToSDKPulldownCadence(kelpmediatypes::PulldownCadence inCadence);

// Writes the GUID into outPluginID->mGUID as 36 lower-case characters in the
// 8-4-4-4-12 form without braces, then a NUL; nothing else of the record is
// written. Does nothing when outPluginID is null.
PLUGHARBOR_EXPORT void GuidToPluginID(kelpcore::utility::Guid inGuid, mvPluginID* outPluginID);

// SDK channel types 1, 2, 3, 4 give the media-type library's mono, stereo,
// legacy 5.1 and 16-channel layouts; any other value gives an empty layout.
PLUGHARBOR_EXPORT kelpmediatypes::AudioChannelLayout SDKAudioChannelTypeToBEAudioChannelLayout(
    MvAudioChannelType inType);
// Sets ioChannelCount to the smaller of its value and the layout's channel
// count and writes that many SDK labels into outLabels, in layout order; the
// array is not touched beyond the new count. outLabels must hold at least
// the count passed in; a null outLabels sets the count to 0.
PLUGHARBOR_EXPORT void BEToSDKAudioChannelLayout(kelpmediatypes::AudioChannelLayout inLayout,
                                                 unsigned int& ioChannelCount, MvAudioChannelLabel* outLabels);
// BEToSDKAudioChannelLayout of SDKAudioChannelTypeToBEAudioChannelLayout: an
// SDK channel type outside 1 to 4 sets the count to 0.
PLUGHARBOR_EXPORT void SDKAudioChannelTypeToSDKAudioChannelLayout(MvAudioChannelType inType,
                                                                  unsigned int& ioChannelCount,
                                                                  MvAudioChannelLabel* outLabels);

}  // namespace ML
