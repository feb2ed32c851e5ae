#include "BE/MemoryBackend.h"

namespace BE {
namespace {

template <class T>
XKT::InterfaceRef<XKTUnknown> AsUnknown(const XKT::InterfaceRef<T>& object) {
  return XKT::InterfaceRef<XKTUnknown>(static_cast<XKT::IWeakReferenceCapable*>(object.GetRaw()));
}

}  // namespace

XKT::InterfaceRef<MemoryMarker> MemoryMarker::Create(Info info) {
  return XKT::InterfaceRef<MemoryMarker>(new MemoryMarker(std::move(info)));
}

void* MemoryMarker::FindInterface(const GUID& iid) {
  if (iid == IID_IMarker) return static_cast<IMarker*>(this);
  if (iid == IID_IPropertyInterface) return static_cast<IPropertyInterface*>(this);
  return nullptr;
}

XKT::InterfaceRef<MemoryDVDMarker> MemoryDVDMarker::Create(UTF16String name,
                                                           kelpmediatypes::TickTime time,
                                                           uint32_t type) {
  return XKT::InterfaceRef<MemoryDVDMarker>(new MemoryDVDMarker(std::move(name), time, type));
}

void* MemoryDVDMarker::FindInterface(const GUID& iid) {
  if (iid == IID_IDVDMarker) return static_cast<IDVDMarker*>(this);
  if (iid == IID_IPropertyInterface) return static_cast<IPropertyInterface*>(this);
  return nullptr;
}

XKT::InterfaceRef<MemoryMarkerCollection> MemoryMarkerCollection::Create() {
  return XKT::InterfaceRef<MemoryMarkerCollection>(new MemoryMarkerCollection());
}

int32_t MemoryMarkerCollection::Release() {
  const int32_t count = mRefCount.Decrement();
  if (count == 0) delete this;
  return count;
}

XKT::XKTRESULT MemoryMarkerCollection::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return XKT::kNoInterface;
  if (iid == IID_IMarkerCollection || iid == IID_XKTUnknown) {
    *out = static_cast<IMarkerCollection*>(this);
  } else if (iid == IID_IDVDMarkerCollection) {
    *out = static_cast<IDVDMarkerCollection*>(this);
  } else {
    *out = nullptr;
    return XKT::kNoInterface;
  }
  AddRef();
  return XKT::kSuccess;
}

MarkerList MemoryMarkerCollection::Snapshot() {
  std::lock_guard lock(mMutex);
  return mMarkers;
}

MarkerListTokenRef MemoryMarkerCollection::GetMarkers(MarkerList& outMarkers) {
  outMarkers = Snapshot();
  return MarkerListTokenRef(MarkerListToken::Create());
}

MarkerListTokenRef MemoryMarkerCollection::GetMarkersAtTime(kelpmediatypes::TickTime time,
                                                            MarkerList& outMarkers) {
  outMarkers.clear();
  for (auto& object : Snapshot()) {
    void* answer = nullptr;
    if (!object || object->QueryInterface(IID_IMarker, &answer) != XKT::kSuccess) continue;
    auto marker = XKT::InterfaceRef<IMarker>::Adopt(static_cast<IMarker*>(answer));
    const kelpmediatypes::TickTime start = marker->GetStartTime();
    if (start <= time && time <= start + marker->GetDuration()) outMarkers.push_back(object);
  }
  return MarkerListTokenRef(MarkerListToken::Create());
}

void MemoryMarkerCollection::GetDVDMarkers(MarkerList& outMarkers) { outMarkers = Snapshot(); }

void MemoryMarkerCollection::Add(XKT::InterfaceRef<XKTUnknown> marker) {
  std::lock_guard lock(mMutex);
  mMarkers.push_back(std::move(marker));
}
void MemoryMarkerCollection::Add(const XKT::InterfaceRef<MemoryMarker>& marker) {
  Add(AsUnknown(marker));
}
void MemoryMarkerCollection::Add(const XKT::InterfaceRef<MemoryDVDMarker>& marker) {
  Add(AsUnknown(marker));
}

void MemoryMarkerCollection::Clear() {
  std::lock_guard lock(mMutex);
  mMarkers.clear();
}

MemorySequence::MemorySequence(kelpmediatypes::FrameRate rate, Features features)
    : mFeatures(features),
      mFrameRate(rate.GetValue()),
      mMarkers(MemoryMarkerCollection::Create()),
      mDVDMarkers(MemoryMarkerCollection::Create()) {}

XKT::InterfaceRef<MemorySequence> MemorySequence::Create(kelpmediatypes::FrameRate rate) {
  return Create(rate, Features());
}

XKT::InterfaceRef<MemorySequence> MemorySequence::Create(kelpmediatypes::FrameRate rate,
                                                         Features features) {
  return XKT::InterfaceRef<MemorySequence>(new MemorySequence(rate, features));
}

kelpmediatypes::FrameRate MemorySequence::GetFrameRate() {
  return kelpmediatypes::FrameRate(mFrameRate.load(std::memory_order_relaxed));
}

void MemorySequence::SetFrameRate(kelpmediatypes::FrameRate rate) {
  mFrameRate.store(rate.GetValue(), std::memory_order_relaxed);
}

XKT::InterfaceRef<IMarkerCollection> MemorySequence::GetMarkerCollection() {
  if (!mFeatures.markerCollection) return {};
  return XKT::InterfaceRef<IMarkerCollection>(mMarkers.GetRaw());
}

XKT::InterfaceRef<IDVDMarkerCollection> MemorySequence::GetDVDMarkerCollection() {
  if (!mFeatures.dvdMarkerCollection) return {};
  return XKT::InterfaceRef<IDVDMarkerCollection>(mDVDMarkers.GetRaw());
}

void* MemorySequence::FindInterface(const GUID& iid) {
  if (iid == IID_ISequence) return static_cast<ISequence*>(this);
  if (iid == IID_IPropertyInterface && mFeatures.propertyInterface)
    return static_cast<IPropertyInterface*>(this);
  if (iid == IID_IMarkerOwner && mFeatures.markerOwner) return static_cast<IMarkerOwner*>(this);
  if (iid == IID_IDVDMarkerSource && mFeatures.dvdMarkerSource)
    return static_cast<IDVDMarkerSource*>(this);
  if (iid == MF::IID_IRenderableCutlistProvider && mFeatures.cutlistProvider)
    return static_cast<MF::IRenderableCutlistProvider*>(this);
  return nullptr;
}

}  // namespace BE
