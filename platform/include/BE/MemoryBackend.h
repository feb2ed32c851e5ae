// An in-memory back end: sequences with properties, markers and DVD markers
// that a host (or a test) builds and fills. Every object is counted, hands
// out weak references and has an in-memory property interface.
//
// Markers are immutable once created, apart from their properties. The
// collections and the sequence's settings may be changed while other
// threads read them: every member is thread-safe.
#pragma once

#include <atomic>
#include <mutex>

#include "BE/Markers.h"
#include "BE/Properties.h"
#include "BE/Sequence.h"
#include "MF/CutlistProvider.h"
#include "XKT/WeakReference.h"

namespace BE {

class MemoryMarker final
    : public XKT::WeakReferenceCapableObject<MemoryMarker, XKT::IWeakReferenceCapable, IMarker,
                                             PropertyBagInterface> {
 public:
  struct Info {
    kelpmediatypes::TickTime start;
    kelpmediatypes::TickTime duration;
    UTF16String name;
    UTF16String text;
  };
  static XKT::InterfaceRef<MemoryMarker> Create(Info info);

  kelpmediatypes::TickTime GetStartTime() override { return mInfo.start; }
  kelpmediatypes::TickTime GetDuration() override { return mInfo.duration; }
  UTF16String GetName() override { return mInfo.name; }
  UTF16String GetText() override { return mInfo.text; }

  void* FindInterface(const GUID& iid);

 private:
  explicit MemoryMarker(Info info) : mInfo(std::move(info)) {}
  ~MemoryMarker() override = default;
  const Info mInfo;
};

class MemoryDVDMarker final
    : public XKT::WeakReferenceCapableObject<MemoryDVDMarker, XKT::IWeakReferenceCapable,
                                             IDVDMarker, PropertyBagInterface> {
 public:
  static XKT::InterfaceRef<MemoryDVDMarker> Create(UTF16String name, kelpmediatypes::TickTime time,
                                                   uint32_t type);

  UTF16String GetName() override { return mName; }
  kelpmediatypes::TickTime GetTime() override { return mTime; }
  uint32_t GetDVDMarkerType() override { return mType; }

  void* FindInterface(const GUID& iid);

 private:
  MemoryDVDMarker(UTF16String name, kelpmediatypes::TickTime time, uint32_t type)
      : mName(std::move(name)), mTime(time), mType(type) {}
  ~MemoryDVDMarker() override = default;
  const UTF16String mName;
  const kelpmediatypes::TickTime mTime;
  const uint32_t mType;
};

// An ordered list of marker objects, serving as an ordinary marker
// collection and as a DVD marker collection. It holds any object, even one
// that is no marker (GetMarkersAtTime passes over what is not a BE::IMarker).
class MemoryMarkerCollection final : public IMarkerCollection, public IDVDMarkerCollection {
 public:
  static XKT::InterfaceRef<MemoryMarkerCollection> Create();

  int32_t AddRef() override { return mRefCount.Increment(); }
  int32_t Release() override;
  // IID_IMarkerCollection, IID_IDVDMarkerCollection and IID_XKTUnknown.
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;

  MarkerListTokenRef GetMarkers(MarkerList& outMarkers) override;
  MarkerListTokenRef GetMarkersAtTime(kelpmediatypes::TickTime time,
                                      MarkerList& outMarkers) override;
  void GetDVDMarkers(MarkerList& outMarkers) override;

  // Appends `marker` (which may be null) at the end.
  void Add(XKT::InterfaceRef<XKTUnknown> marker);
  void Add(const XKT::InterfaceRef<MemoryMarker>& marker);
  void Add(const XKT::InterfaceRef<MemoryDVDMarker>& marker);
  void Clear();

 private:
  MemoryMarkerCollection() = default;
  ~MemoryMarkerCollection() override = default;
  MarkerList Snapshot();

  XKT::RefCount mRefCount;
  std::mutex mMutex;
  MarkerList mMarkers;
};

class MemorySequence final
    : public XKT::WeakReferenceCapableObject<MemorySequence, XKT::IWeakReferenceCapable, ISequence,
                                             PropertyBagInterface, IMarkerOwner, IDVDMarkerSource,
                                             MF::IRenderableCutlistProvider> {
 public:
  // Which of its interfaces the sequence answers, and which collections it
  // offers through them.
  struct Features {
    bool propertyInterface = true;
    bool markerOwner = true;
    bool markerCollection = true;     // else GetMarkerCollection answers null
    bool dvdMarkerSource = false;
    bool dvdMarkerCollection = true;  // else GetDVDMarkerCollection answers null
    bool cutlistProvider = false;
  };
  static XKT::InterfaceRef<MemorySequence> Create(kelpmediatypes::FrameRate rate);
  static XKT::InterfaceRef<MemorySequence> Create(kelpmediatypes::FrameRate rate, Features features);

  kelpmediatypes::FrameRate GetFrameRate() override;
  void SetFrameRate(kelpmediatypes::FrameRate rate);

  // The ordinary and the DVD markers, for the host to fill.
  MemoryMarkerCollection& Markers() { return *mMarkers; }
  MemoryMarkerCollection& DVDMarkers() { return *mDVDMarkers; }

  XKT::InterfaceRef<IMarkerCollection> GetMarkerCollection() override;
  XKT::InterfaceRef<IDVDMarkerCollection> GetDVDMarkerCollection() override;

  void* FindInterface(const GUID& iid);

 private:
  MemorySequence(kelpmediatypes::FrameRate rate, Features features);
  ~MemorySequence() override = default;

  const Features mFeatures;
  std::atomic<double> mFrameRate;
  const XKT::InterfaceRef<MemoryMarkerCollection> mMarkers;
  const XKT::InterfaceRef<MemoryMarkerCollection> mDVDMarkers;
};

}  // namespace BE
