// Markers of the host back end: ordinary markers (comment, chapter and
// web-link markers) listed by a marker owner's collection, and the DVD
// markers that a sequence lists through its DVD marker source.
//
// Every marker object also answers XKT::IID_IWeakReferenceCapable and
// BE::IID_IPropertyInterface.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"
#include "kelpcore/StringTypes.h"
#include "kelpmediatypes/TickTime.h"

namespace BE {

// {5CD5DC2B-1106-4AB0-9608-9423DA2E751D}
inline constexpr GUID IID_IMarker = {
    0x5CD5DC2B, 0x1106, 0x4AB0, {0x96, 0x08, 0x94, 0x23, 0xDA, 0x2E, 0x75, 0x1D}};
// {1B4854BF-E730-47BD-93A9-F3A841D4EC6D}
inline constexpr GUID IID_IMarkerCollection = {
    0x1B4854BF, 0xE730, 0x47BD, {0x93, 0xA9, 0xF3, 0xA8, 0x41, 0xD4, 0xEC, 0x6D}};
// {9C2DBDB3-70DE-425E-A289-6A80A0D4CBD3}
inline constexpr GUID IID_IMarkerOwner = {
    0x9C2DBDB3, 0x70DE, 0x425E, {0xA2, 0x89, 0x6A, 0x80, 0xA0, 0xD4, 0xCB, 0xD3}};
// {62AF3E9C-D912-4162-8EA9-D13CBFC2DB7E}
inline constexpr GUID IID_IDVDMarker = {
    0x62AF3E9C, 0xD912, 0x4162, {0x8E, 0xA9, 0xD1, 0x3C, 0xBF, 0xC2, 0xDB, 0x7E}};
// {FBB95E6D-DDE2-4937-AD95-F9EB177EEC71}
inline constexpr GUID IID_IDVDMarkerCollection = {
    0xFBB95E6D, 0xDDE2, 0x4937, {0xAD, 0x95, 0xF9, 0xEB, 0x17, 0x7E, 0xEC, 0x71}};
// {1A86EA83-25A2-490E-9280-FB7226F3F7B0}
inline constexpr GUID IID_IDVDMarkerSource = {
    0x1A86EA83, 0x25A2, 0x490E, {0x92, 0x80, 0xFB, 0x72, 0x26, 0xF3, 0xF7, 0xB0}};

using MarkerList = std::vector<XKT::InterfaceRef<XKTUnknown>>;

// The counted token that a marker collection hands back with every list: it
// marks a listing the collection may still be serving. Its count starts at 1
// (the caller's); the Release that brings it to zero destroys it.
// Thread-safe.
class MarkerListToken {
 public:
  static MarkerListToken* Create() { return new MarkerListToken(); }
  void AddRef() { mCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  MarkerListToken() = default;
  ~MarkerListToken() = default;
  std::atomic<int32_t> mCount{1};
};

// Holds one count of a token and drops it when it goes.
class MarkerListTokenRef {
 public:
  explicit MarkerListTokenRef(MarkerListToken* adopted = nullptr) : mToken(adopted) {}
  MarkerListTokenRef(MarkerListTokenRef&& other) noexcept : mToken(std::exchange(other.mToken, nullptr)) {}
  MarkerListTokenRef& operator=(MarkerListTokenRef&& other) noexcept {
    std::swap(mToken, other.mToken);
    return *this;
  }
  ~MarkerListTokenRef() {
    if (mToken) mToken->Release();
  }

 private:
  MarkerListToken* mToken;
};

// An ordinary marker.
class IMarker : public XKTUnknown {
 public:
  virtual kelpmediatypes::TickTime GetStartTime() = 0;
  // The marker's length from its start (0 for a marker at one instant).
  virtual kelpmediatypes::TickTime GetDuration() = 0;
  virtual UTF16String GetName() = 0;
  virtual UTF16String GetText() = 0;
};

// The markers of one owner, in the owner's order.
class IMarkerCollection : public XKTUnknown {
 public:
  // Every marker. The token comes with the list; drop it when done.
  virtual MarkerListTokenRef GetMarkers(MarkerList& outMarkers) = 0;
  // The markers whose span (start to start plus duration, both included)
  // holds `time`, in the collection's order.
  virtual MarkerListTokenRef GetMarkersAtTime(kelpmediatypes::TickTime time,
                                              MarkerList& outMarkers) = 0;
};

class IMarkerOwner : public XKTUnknown {
 public:
  // The owner's markers; may be null.
  virtual XKT::InterfaceRef<IMarkerCollection> GetMarkerCollection() = 0;
};

// The kinds of DVD markers.
namespace DVDMarkerTypes {
inline constexpr uint32_t kDVDMarkerType_Scene = 1;
inline constexpr uint32_t kDVDMarkerType_MainMenu = 2;
inline constexpr uint32_t kDVDMarkerType_StopPoint = 3;
}  // namespace DVDMarkerTypes

class IDVDMarker : public XKTUnknown {
 public:
  virtual UTF16String GetName() = 0;
  virtual kelpmediatypes::TickTime GetTime() = 0;
  // One of DVDMarkerTypes (a host may have further kinds).
  virtual uint32_t GetDVDMarkerType() = 0;
};

class IDVDMarkerCollection : public XKTUnknown {
 public:
  // Every DVD marker, in the collection's order.
  virtual void GetDVDMarkers(MarkerList& outMarkers) = 0;
};

// What a sequence answers for IID_IDVDMarkerSource.
class IDVDMarkerSource : public XKTUnknown {
 public:
  // The sequence's DVD markers; may be null.
  virtual XKT::InterfaceRef<IDVDMarkerCollection> GetDVDMarkerCollection() = 0;
};

}  // namespace BE
