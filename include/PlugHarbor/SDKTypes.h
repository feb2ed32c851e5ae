// The plug-in SDK's numbered media types, as the host's SDK glue hands them
// to this library. Every enumeration is a 32-bit integer; values outside the
// named ones can be held and are converted by the rules of the conversion
// functions.
#pragma once

#include <cstdint>

#include "VF/PixelFormat.h"

// The channel arrangement of an SDK audio stream, numbered from 1.
enum MvAudioChannelType : int32_t {
  kMvAudioChannelType_Mono = 1,
  kMvAudioChannelType_Stereo = 2,
  kMvAudioChannelType_51 = 3,
  kMvAudioChannelType_16Channel = 4,
};

// The sample format of an SDK audio stream: 1 to 16; 15 stands for a format
// that has no SDK number of its own.
enum MvAudioSampleType : int32_t {
  kMvAudioSampleType_First = 1,
  kMvAudioSampleType_Other = 15,
  kMvAudioSampleType_Last = 16,
};

// What one SDK audio channel carries, numbered as
// kelpmediatypes::AudioChannelLabel; 0 is no label.
enum MvAudioChannelLabel : int32_t {
  kMvAudioChannelLabel_Invalid = 0,
};

// The pulldown cadence of imported footage: 0 none, 1 to 10 the cadences,
// numbered as kelpmediatypes::PulldownCadence.
enum ImporterPulldownCadence : int32_t {
  kImporterPulldownCadence_None = 0,
};

// The quality a plug-in asks frames to be rendered at, lowest first.
enum MvRenderQuality : int32_t {
  kMvRenderQuality_Draft = 0,
  kMvRenderQuality_Low = 1,
  kMvRenderQuality_Medium = 2,
  kMvRenderQuality_High = 3,
  kMvRenderQuality_Max = 4,
};

// An SDK time: a signed tick count in kelpmediatypes ticks.
using MvTime = int64_t;

// An SDK pixel-format code (see VF/PixelFormat.h).
using MvPixelFormat = VF::SDKPixelFormat;
// "badf": no pixel format.
inline constexpr MvPixelFormat kMvPixelFormat_Invalid = VF::kSDKPixelFormat_Invalid;

// An SDK plug-in ID. mGUID receives a GUID as text: 36 characters in the
// 8-4-4-4-12 form and a terminating NUL.
struct mvPluginID {
  char mGUID[37];
};

// SDK result codes.
using MvResult = int32_t;
inline constexpr MvResult kMvResult_Success = 0;
inline constexpr MvResult kMvResult_InvalidParameter = static_cast<MvResult>(0x80000001u);
inline constexpr MvResult kMvResult_InvalidPixelFormat = static_cast<MvResult>(0x80010000u);
