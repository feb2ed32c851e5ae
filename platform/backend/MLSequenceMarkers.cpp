#include "ML/SequenceMarkers.h"

#include <optional>

#include "BE/Properties.h"

namespace ML {
namespace {

// The back-end property read of a string property; nullopt when the marker
// has no property interface or the key no value.
std::optional<UTF16String> ReadText(BE::IMarker& marker, const char* key) {
  auto properties = BE::GetPropertyInterface(&marker);
  if (!properties) return std::nullopt;
  properties->PrepareRead();
  BE::SerializeableValue<UTF8String> value;
  if (!properties->GetValue(XKT::ImmutableString::CreateStatic(key), value)) return std::nullopt;
  return value.GetUTF16();
}

}  // namespace

bool IsChapterMarker(XKT::InterfaceRef<BE::IMarker> inMarker) {
  return ReadText(*inMarker, kSequenceMarkerChapter).has_value();
}

bool IsWebLinkMarker(XKT::InterfaceRef<BE::IMarker> inMarker) {
  return ReadText(*inMarker, kSequenceMarkerWebLinkURL).has_value();
}

UTF16String GetMarkerTextName(XKT::InterfaceRef<BE::IMarker> inMarker) {
  UTF16String name = inMarker->GetName();
  if (name.empty()) name = ReadText(*inMarker, kSequenceMarkerChapter).value_or(UTF16String());
  return name;
}

void GetWebLinkMarkerData(XKT::InterfaceRef<BE::IMarker> inMarker, UTF16String& outURL,
                          UTF16String& outFrameTarget) {
  outURL = ReadText(*inMarker, kSequenceMarkerWebLinkURL).value_or(UTF16String());
  outFrameTarget = ReadText(*inMarker, kSequenceMarkerWebLinkFrameTarget).value_or(UTF16String());
}

}  // namespace ML
