/*
 * Holds a sequence, a cutlist provider and a marker callback handler for one timeline. The
 * sequence is kept as a weak reference and resolved at each use, so it can be gone by then. A
 * provider or handler that was not set is sought from the sequence instead. The handler is
 * replaced and read under mHandlerMutex.
 */
#include "PlugHarbor/TimelineSuiteObject.h"

#include "InterfaceQuery.h"

namespace ML {

using detail::Query;

TimelineSuiteObject::TimelineSuiteObject() = default;

TimelineSuiteObject::~TimelineSuiteObject() {
  mMarkerCallbackHandler.Reset();
  mCutlistProvider.Reset();
  mSequence.Reset();
}

void* TimelineSuiteObject::FindInterface(const GUID& iid) {
  // The cast fixes which base the untyped pointer refers to; a caller must read it back as that
  // same base.
  return iid == IID_TimelineSuiteObject ? static_cast<XKT::IWeakReferenceCapable*>(this) : nullptr;
}

XKT::InterfaceRef<TimelineSuiteObject> TimelineSuiteObject::GetSelfRef() {
  return XKT::InterfaceRef<TimelineSuiteObject>(this);
}

void TimelineSuiteObject::SetSequence(XKT::InterfaceRef<BE::ISequence> inSequence) {
  // Clearing the sequence leaves the last frame rate in place.
  if (!inSequence) {
    mSequence.Reset();
    return;
  }
  mSequence = detail::WeakReferenceOf(*inSequence);
  mFrameRate = inSequence->GetFrameRate();
}

XKT::InterfaceRef<BE::ISequence> TimelineSuiteObject::GetSequence() {
  if (mSequence.IsEmpty()) return {};
  const XKT::WeakReference sequence = mSequence;
  return sequence.ResolveAs<BE::ISequence>(BE::IID_ISequence);
}

void TimelineSuiteObject::SetCutlistProvider(
    XKT::InterfaceRef<MF::IRenderableCutlistProvider> inProvider,
    kelpmediatypes::FrameRate inFrameRate) {
  mCutlistProvider = std::move(inProvider);
  // Both this and SetSequence write the frame rate, so the later call wins.
  mFrameRate = inFrameRate;
}

XKT::InterfaceRef<MF::IRenderableCutlistProvider> TimelineSuiteObject::GetCutlistProvider() {
  // A provider that was set takes precedence; one found through the sequence is not stored, so it
  // is queried afresh each time.
  if (mCutlistProvider) return mCutlistProvider;
  XKT::InterfaceRef<BE::ISequence> sequence = GetSequence();
  if (!sequence) return {};
  return Query<MF::IRenderableCutlistProvider>(*sequence, MF::IID_IRenderableCutlistProvider);
}

void TimelineSuiteObject::SetMarkerOwner(XKT::InterfaceRef<BE::IMarkerOwner> inOwner) {
  std::lock_guard lock(mHandlerMutex);
  ReplaceMarkerHandler(std::move(inOwner));
}

// Both callers already hold mHandlerMutex, and a new caller must hold it too.
void TimelineSuiteObject::ReplaceMarkerHandler(XKT::InterfaceRef<BE::IMarkerOwner> owner) {
  mMarkerCallbackHandler = XKT::InterfaceRef<MarkerCallbackHandler>(new MarkerCallbackHandler());
  mMarkerCallbackHandler->Init(std::move(owner));
}

XKT::InterfaceRef<MarkerCallbackHandler> TimelineSuiteObject::GetMarkerCallbackHandler() {
  std::lock_guard lock(mHandlerMutex);
  // The handler is made at the first request and then kept. Without a sequence the result is empty
  // and a later call tries again.
  if (!mMarkerCallbackHandler) {
    if (XKT::InterfaceRef<BE::ISequence> sequence = GetSequence())
      ReplaceMarkerHandler(Query<BE::IMarkerOwner>(*sequence, BE::IID_IMarkerOwner));
  }
  return mMarkerCallbackHandler;
}

}  // namespace ML
