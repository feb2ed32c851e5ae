// The marker callback handler: answers an SDK plug-in's marker callbacks for
// one marker owner (in practice a sequence).
//
// The first GetFirstMarker that finds markers takes a snapshot: the owner's
// ordinary markers in the collection's order, then, when the owner is a
// sequence with a DVD marker source, its DVD markers. A marker handle is the
// address of an entry of that snapshot; null and the all-ones value
// (kNoMarker) both mean no marker, and the walking calls answer kNoMarker
// when there is no (further) marker. The snapshot never changes once filled,
// so handles stay valid for the handler's life; markers added to the owner
// later are not seen. Every entry holds its marker by weak reference: a
// marker that dies keeps its entry, whose data calls then write only the
// initial 0 (selector 7 still answers 1 for a DVD entry).
//
// Threads: the counts are interlocked. The snapshot is filled without a lock,
// so the first GetFirstMarker must not race with other calls on the same
// handler; after that, any thread may walk and read. The texts handed out
// live in buffers of the calling thread: a text pointer stays valid until the
// next GetMarkerDataCallback on the same thread (or the thread's end).
#pragma once

#include <cstdint>
#include <vector>

#include "BE/Markers.h"
#include "PlugHarbor/Export.h"
#include "XKT/InterfaceRef.h"
#include "XKT/WeakReference.h"
#include "kelpmediatypes/FrameRate.h"

namespace ML {

// {9B6847AB-A881-455D-8633-73798ED96C10}
inline constexpr GUID IID_MarkerCallbackHandler = {
    0x9B6847AB, 0xA881, 0x455D, {0x86, 0x33, 0x73, 0x79, 0x8E, 0xD9, 0x6C, 0x10}};

// Selectors of GetMarkerDataCallback and the room each needs at `out`.
enum MarkerDataSelector : int {
  kMarkerData_Text = 3,            // const char*: the marker's text
  kMarkerData_ChapterName = 4,     // const char*: a chapter marker's name
  kMarkerData_WebLinkURL = 5,      // const char*: a web link's address
  kMarkerData_WebLinkTarget = 6,   // const char*: a web link's frame target
  kMarkerData_IsChapter = 7,       // int32_t: 1 for a chapter or DVD marker, else 0
  kMarkerData_DVDMarkerType = 8,   // int32_t: 0 main menu, 1 scene, 2 stop point
  kMarkerData_Name = 16,           // const char*: the display name
  kMarkerData_StartTime = 17,      // int64_t: start (ordinary) or time (DVD) in ticks
  kMarkerData_SecondTime = 18,     // int64_t: an ordinary marker's duration in ticks
};

class PLUGHARBOR_EXPORT MarkerCallbackHandler : public XKTUnknown {
 public:
  // The handle that means "no marker".
  static inline void* const kNoMarker = reinterpret_cast<void*>(~uintptr_t{0});

  // A handler with no owner and a count of 0; the creator takes the first
  // reference.
  MarkerCallbackHandler();

  int32_t AddRef() override;
  int32_t Release() override;
  // IID_MarkerCallbackHandler and IID_XKTUnknown.
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;
  virtual XKT::InterfaceRef<MarkerCallbackHandler> GetSelfRef();

  // Serves `inOwner`'s markers (kept by weak reference). A null owner
  // changes nothing; an owner that is not weak-reference capable throws
  // XKT::NullInterfaceException.
  void Init(XKT::InterfaceRef<BE::IMarkerOwner> inOwner);
  // The owner; null if none was set or it is gone.
  XKT::InterfaceRef<BE::IMarkerOwner> GetMarkerOwner();

  // The first entry of the snapshot (taken now if it is still empty);
  // kNoMarker with no owner, a gone owner or no markers. Throws
  // XKT::NullInterfaceException when the owner has no marker collection, a
  // listed marker is not weak-reference capable, or a DVD marker source has
  // no collection; the entries appended before stay.
  void* GetFirstMarker();
  // The entry after `inMarker`; kNoMarker after the last one, and for null,
  // kNoMarker or a handle that is not an entry of this handler.
  void* GetNextMarker(void* inMarker);
  // Writes the `inSelector` datum of `inMarker` to `out` (see
  // MarkerDataSelector). Selector 7 is answered for every entry; any other
  // first clears `out` to 0 (in the width of its datum; 32 bits for a
  // selector without one) and writes the datum when the marker is alive,
  // is of the kind the selector belongs to and has it: texts only when not
  // empty, except a DVD marker's name, which is always written. Does
  // nothing for null or kNoMarker handles, a handle that is not an entry of
  // this handler, or a null `out`. Throws XKT::NullInterfaceException for
  // selector 7 on a marker without a property interface.
  void GetMarkerDataCallback(void* inMarker, int inSelector, void* out);
  // True when one of the owner's ordinary markers at the frame's time
  // starts within one frame before it (start <= time < start + 1 frame).
  // The frame rate is the owner's when it is a sequence; for another owner
  // it is the default rate, at which no frame matches. False with no owner
  // or a gone one. Throws XKT::NullInterfaceException when the owner has no
  // marker collection or the collection lists a null marker.
  bool FrameIsOnMarker(int inFrame);

 protected:
  ~MarkerCallbackHandler() override;

 private:
  struct MarkerEntry {
    XKT::WeakReference weakReference;
    uint32_t position;
  };

  // The entry `handle` names, or null when it names none of this handler's.
  const MarkerEntry* FindEntry(void* handle) const;
  void FillSnapshot(BE::IMarkerOwner& owner);
  void AppendEntries(const BE::MarkerList& markers);
  void AnswerOrdinaryMarker(const MarkerEntry& entry, int selector, void* out);
  void AnswerDVDMarker(const MarkerEntry& entry, int selector, void* out);

  XKT::RefCount mRefCount;
  XKT::WeakReference mOwner;
  kelpmediatypes::FrameRate mFrameRate;
  std::vector<MarkerEntry> mMarkers;
  uint32_t mOrdinaryMarkerCount = 0;
};

}  // namespace ML
