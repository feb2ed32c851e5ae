// Sequences and owners for the timeline tests, built on the in-memory back
// end (they need nothing of the library, so the tests that link the shared
// library use them too).
#pragma once

#include <vector>

#include "BE/MemoryBackend.h"
#include "ML/SequenceMarkers.h"
#include "kelpmediatypes/TickTime.h"

namespace timelinetest {

using kelpmediatypes::FrameRate;
using kelpmediatypes::TickTime;

inline TickTime Frames(int64_t frames, FrameRate rate = kelpmediatypes::kFrameRate_VideoPAL) {
  return TickTime::FramesToTime(frames, rate);
}

inline void SetText(BE::IPropertyInterface& properties, const char* key, const char* value) {
  properties.SetValue(XKT::ImmutableString::CreateStatic(key),
                      BE::SerializeableValue<UTF8String>(value));
}

// A 25 fps sequence with three ordinary markers and two DVD markers:
//   0 comment   "Note"  text "check colour"  frame 10, 5 frames long
//   1 chapter   "Intro" text "chapter text"  frame 20, chapter "Intro chapter"
//   2 web link  "Site"  no text              frame 30, "https://example.org/" in "_blank"
//   3 DVD scene      "Scene 1"               frame 40
//   4 DVD stop point (no name)               frame 50
struct MarkedSequence {
  XKT::InterfaceRef<BE::MemorySequence> sequence;
  std::vector<XKT::InterfaceRef<BE::MemoryMarker>> markers;
  std::vector<XKT::InterfaceRef<BE::MemoryDVDMarker>> dvdMarkers;
};

inline MarkedSequence MakeMarkedSequence() {
  BE::MemorySequence::Features features;
  features.dvdMarkerSource = true;
  MarkedSequence marked{BE::MemorySequence::Create(kelpmediatypes::kFrameRate_VideoPAL, features), {}, {}};
  marked.markers = {
      BE::MemoryMarker::Create({Frames(10), Frames(5), u"Note", u"check colour"}),
      BE::MemoryMarker::Create({Frames(20), {}, u"Intro", u"chapter text"}),
      BE::MemoryMarker::Create({Frames(30), {}, u"Site", u""}),
  };
  SetText(*marked.markers[1], ML::kSequenceMarkerChapter, "Intro chapter");
  SetText(*marked.markers[2], ML::kSequenceMarkerWebLinkURL, "https://example.org/");
  SetText(*marked.markers[2], ML::kSequenceMarkerWebLinkFrameTarget, "_blank");
  marked.dvdMarkers = {
      BE::MemoryDVDMarker::Create(u"Scene 1", Frames(40), BE::DVDMarkerTypes::kDVDMarkerType_Scene),
      BE::MemoryDVDMarker::Create(u"", Frames(50), BE::DVDMarkerTypes::kDVDMarkerType_StopPoint),
  };
  for (auto& marker : marked.markers) marked.sequence->Markers().Add(marker);
  for (auto& marker : marked.dvdMarkers) marked.sequence->DVDMarkers().Add(marker);
  return marked;
}

template <class T>
XKT::InterfaceRef<T> Query(XKTUnknown* object, const GUID& iid) {
  void* answer = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &answer) != 0 || answer == nullptr) return {};
  return XKT::InterfaceRef<T>::Adopt(static_cast<T*>(answer));
}

inline XKT::InterfaceRef<BE::IMarkerOwner> OwnerOf(const XKT::InterfaceRef<BE::MemorySequence>& sequence) {
  return Query<BE::IMarkerOwner>(static_cast<BE::ISequence*>(sequence.GetRaw()), BE::IID_IMarkerOwner);
}

inline XKT::InterfaceRef<BE::ISequence> AsSequence(const XKT::InterfaceRef<BE::MemorySequence>& sequence) {
  return XKT::InterfaceRef<BE::ISequence>(sequence.GetRaw());
}

// A marker owner that is no sequence.
class PlainOwner final
    : public XKT::WeakReferenceCapableObject<PlainOwner, XKT::IWeakReferenceCapable, BE::IMarkerOwner> {
 public:
  PlainOwner() : mMarkers(BE::MemoryMarkerCollection::Create()) {}
  XKT::InterfaceRef<BE::IMarkerCollection> GetMarkerCollection() override {
    return XKT::InterfaceRef<BE::IMarkerCollection>(mMarkers.GetRaw());
  }
  BE::MemoryMarkerCollection& Markers() { return *mMarkers; }
  void* FindInterface(const GUID& iid) {
    return iid == BE::IID_IMarkerOwner ? static_cast<BE::IMarkerOwner*>(this) : nullptr;
  }

 private:
  XKT::InterfaceRef<BE::MemoryMarkerCollection> mMarkers;
};

}  // namespace timelinetest
