// The media-layer foundation's view of sequence markers. What kind a marker
// is lies in its properties (string values, read through the marker's
// property interface):
//   kSequenceMarkerChapter          a chapter marker; the value is its chapter name
//   kSequenceMarkerWebLinkURL       a web-link marker; the value is its address
//   kSequenceMarkerWebLinkFrameTarget  the frame a web link opens in
// A marker may be both a chapter and a web-link marker; one with neither is a
// comment marker. A null marker throws XKT::NullInterfaceException. A
// property of another type throws BE::exSerializeableTypeMismatch.
// Thread-safe.
#pragma once

#include "BE/Markers.h"
#include "XKT/InterfaceRef.h"

namespace ML {

// Property keys (UTF-8 texts for XKT::ImmutableString::CreateStatic).
inline constexpr char kSequenceMarkerChapter[] = "ML.SequenceMarker.Chapter";
inline constexpr char kSequenceMarkerWebLinkURL[] = "ML.SequenceMarker.WebLinkURL";
inline constexpr char kSequenceMarkerWebLinkFrameTarget[] = "ML.SequenceMarker.WebLinkFrameTarget";

bool IsChapterMarker(XKT::InterfaceRef<BE::IMarker> inMarker);
bool IsWebLinkMarker(XKT::InterfaceRef<BE::IMarker> inMarker);
// The name the marker is shown by: its name; for a chapter marker without a
// name, its chapter name.
UTF16String GetMarkerTextName(XKT::InterfaceRef<BE::IMarker> inMarker);
// The web link's address and frame target; empty texts for what the marker
// does not carry.
void GetWebLinkMarkerData(XKT::InterfaceRef<BE::IMarker> inMarker, UTF16String& outURL,
                          UTF16String& outFrameTarget);

}  // namespace ML
