// Numbered media enumerations of the host's media-type library. Each is a
// 32-bit integer; values outside the named ones can be held and passed on.
#pragma once

#include <cstdint>

namespace kelpmediatypes {

// How the fields of interlaced video are ordered.
enum FieldType : int32_t {
  kFieldType_Invalid = -1,
  kFieldType_Progressive = 0,
  kFieldType_UpperFirst = 1,
  kFieldType_LowerFirst = 2,
  kFieldType_Unknown = 3,
  kFieldType_Any = 4,
};

// How a frame's alpha channel is to be read.
enum AlphaChannel : int32_t {
  kAlphaChannel_None = 0,           // the frame is opaque
  kAlphaChannel_Straight = 1,       // colours are not multiplied by alpha
  kAlphaChannel_Premultiplied = 2,  // colours are multiplied by alpha over a matte colour
  kAlphaChannel_Ignore = 3,         // whatever the channel holds is ignored
};

// The time display formats (timecode or frame counts) of the user interface.
enum TimeDisplay : int32_t {
  kTimeDisplay_24Timecode = 100,
  kTimeDisplay_25Timecode = 101,
  kTimeDisplay_2997DropTimecode = 102,
  kTimeDisplay_2997NonDropTimecode = 103,
  kTimeDisplay_30Timecode = 104,
  kTimeDisplay_50Timecode = 105,
  kTimeDisplay_5994DropTimecode = 106,
  kTimeDisplay_5994NonDropTimecode = 107,
  kTimeDisplay_60Timecode = 108,
  kTimeDisplay_Frames = 109,
  kTimeDisplay_23976Timecode = 110,
};

// The pulldown cadence of footage: none, or one of the ten cadences that the
// back end numbers 1 to 10.
enum PulldownCadence : int32_t {
  kPulldownCadence_None = 0,
  kPulldownCadence_First = 1,
  kPulldownCadence_Last = 10,
};

// The quality a frame is rendered at, lowest first.
enum RenderQuality : int32_t {
  kRenderQuality_Invalid = 0,
  kRenderQuality_Draft = 1,
  kRenderQuality_Low = 2,
  kRenderQuality_Medium = 3,
  kRenderQuality_High = 4,
  kRenderQuality_Max = 5,
};

}  // namespace kelpmediatypes
