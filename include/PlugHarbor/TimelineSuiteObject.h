// The timeline suite object: the context of one timeline-related SDK call
// (its sequence, the cutlist to render, the frame rate, the markers a
// plug-in may read, and what kind of call it is). The host creates one,
// fills it, registers it under a callback instance ID and hands the ID to
// the plug-in; the library's callbacks turn the ID back into the object.
//
// The sequence is held by weak reference, so a plug-in that keeps the ID
// past the sequence's life finds no sequence rather than a dangling one. The
// cutlist provider and the marker callback handler are held strongly.
//
// Counting: the object's strong count lives in the holder of its own weak
// reference, made by the constructor; `new TimelineSuiteObject` is ready for
// its creator's first reference (AddRef, or an XKT::InterfaceRef).
//
// Threads: counts and weak references are interlocked, so references may be
// taken and dropped anywhere. The plain fields are unguarded: the host fills
// the object before handing it out, and it is only read afterwards. The
// marker handler that GetMarkerCallbackHandler creates on first use is made
// under a lock, so plug-in threads may ask for it at once.
#pragma once

#include <cstdint>
#include <mutex>

#include "BE/Markers.h"
#include "BE/Sequence.h"
#include "MF/CutlistProvider.h"
#include "PlugHarbor/Export.h"
#include "PlugHarbor/MarkerCallbackHandler.h"
#include "XKT/InterfaceRef.h"
#include "XKT/WeakReference.h"
#include "kelpmediatypes/FrameRate.h"

namespace ML {

// {3BD8DA8B-063A-4F76-91EA-5B1DB6B603FC}
inline constexpr GUID IID_TimelineSuiteObject = {
    0x3BD8DA8B, 0x063A, 0x4F76, {0x91, 0xEA, 0x5B, 0x1D, 0xB6, 0xB6, 0x03, 0xFC}};

class PLUGHARBOR_EXPORT TimelineSuiteObject
    : public XKT::WeakReferenceCapableObject<TimelineSuiteObject> {
 public:
  // The kind of suite call the object serves; its values are the host's.
  enum TimelineSuiteCallingContext : int32_t { kCallingContext_None = 0 };

  // Calling context 0, importer track index 0xFFFFFFFF (no track), no
  // sequence, no cutlist provider, no marker handler, the default frame rate.
  TimelineSuiteObject();
  // Releases the marker handler, the cutlist provider, the sequence's weak
  // reference and, last, the object's own weak reference.
  ~TimelineSuiteObject() override;

  // QueryInterface answers IID_TimelineSuiteObject besides IID_XKTUnknown
  // and XKT::IID_IWeakReferenceCapable.
  void* FindInterface(const GUID& iid);
  virtual XKT::InterfaceRef<TimelineSuiteObject> GetSelfRef();

  void SetCallingContext(TimelineSuiteCallingContext inContext) { mCallingContext = inContext; }
  TimelineSuiteCallingContext GetCallingContext() const { return mCallingContext; }
  void SetImporterTrackIndex(uint32_t inIndex) { mImporterTrackIndex = inIndex; }
  uint32_t GetImporterTrackIndex() const { return mImporterTrackIndex; }
  // The sequence's rate (from SetSequence) or the cutlist's
  // (SetCutlistProvider), whichever was set last.
  kelpmediatypes::FrameRate GetFrameRate() const { return mFrameRate; }

  // Keeps a weak reference to `inSequence` and takes its frame rate. A null
  // sequence drops the one held and keeps the frame rate. A sequence that is
  // not weak-reference capable throws XKT::NullInterfaceException and
  // changes nothing.
  void SetSequence(XKT::InterfaceRef<BE::ISequence> inSequence);
  // The sequence; null if none was set or it is gone.
  XKT::InterfaceRef<BE::ISequence> GetSequence();

  // Holds `inProvider` (null clears it) and takes `inFrameRate` either way.
  void SetCutlistProvider(XKT::InterfaceRef<MF::IRenderableCutlistProvider> inProvider,
                          kelpmediatypes::FrameRate inFrameRate);
  // The provider set; else what the sequence answers as a cutlist provider
  // (not kept); null without either.
  XKT::InterfaceRef<MF::IRenderableCutlistProvider> GetCutlistProvider();

  // Replaces the marker handler with a new one serving `inOwner` (which may
  // be null); handles of the previous handler are not valid with the new one.
  void SetMarkerOwner(XKT::InterfaceRef<BE::IMarkerOwner> inOwner);
  // The handler; with none yet and a live sequence, first makes one for the
  // sequence as marker owner (a null owner when the sequence is none). Null
  // with no handler and no sequence.
  XKT::InterfaceRef<MarkerCallbackHandler> GetMarkerCallbackHandler();

 private:
  void ReplaceMarkerHandler(XKT::InterfaceRef<BE::IMarkerOwner> owner);  // mHandlerMutex held

  // Released in the reverse order: handler, provider, sequence.
  XKT::WeakReference mSequence;
  XKT::InterfaceRef<MF::IRenderableCutlistProvider> mCutlistProvider;
  XKT::InterfaceRef<MarkerCallbackHandler> mMarkerCallbackHandler;
  TimelineSuiteCallingContext mCallingContext = kCallingContext_None;
  uint32_t mImporterTrackIndex = 0xFFFFFFFFu;
  kelpmediatypes::FrameRate mFrameRate;
  std::mutex mHandlerMutex;
};

}  // namespace ML
