#include "PlugHarbor/CallbackInstanceIDs.h"

#include <functional>
#include <map>

#include "CallbackInstanceIDs.h"
#include "InterfaceQuery.h"
#include "LifecycleSteps.h"
#include "MF/MediaManager.h"
#include "XKT/Allocator.h"
#include "XKT/CriticalSection.h"
#include "XKT/WeakReference.h"

namespace ML {
namespace {

using InstanceIDMap =
    std::map<int32_t, XKT::WeakReference, std::less<int32_t>,
             XKT::StdAllocator<std::pair<const int32_t, XKT::WeakReference>>>;

// Constructed at library load; the lock guards the counter and the map.
XKT::CriticalSection gIDLock;
int32_t gIDCounter = 0;
// Never destroyed (see Host/NoDestructor.h): plug-in code may end the
// process on one thread while another still uses it.
InstanceIDMap& gIDMap = *new InstanceIDMap;

// The counter's next value, wrapping from 2147483647 to -2147483648.
int32_t NextCounterValue(int32_t value) {
  // Added as unsigned because signed overflow is undefined behaviour.
  return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
}

}  // namespace

int32_t CreateUniqueCallbackInstanceID(XKT::InterfaceRef<XKTUnknown> inObject) {
  if (!inObject) return 0;
  // Made before the lock is taken, so the object's own code does not run under it; if this throws,
  // no ID is used up.
  XKT::WeakReference weak = detail::WeakReferenceOf(*inObject);

  XKT::CriticalSectionLock lock(gIDLock, "CreateUniqueCallbackInstanceID");
  for (;;) {
    gIDCounter = NextCounterValue(gIDCounter);
    // 0 means "no object", so a counter at -1 steps over 0 and issues 1.
    if (gIDCounter == 0) gIDCounter = NextCounterValue(gIDCounter);
    // An ID still held (only possible after a wrap-around) is skipped.
    if (gIDMap.try_emplace(gIDCounter, weak).second) return gIDCounter;
  }
}

XKT::InterfaceRef<XKTUnknown> GetRefFromCallbackInstanceID(int32_t inID) {
  if (inID == 0) return {};
  XKT::CriticalSectionLock lock(gIDLock, "GetRefFromCallbackInstanceID");
  auto entry = gIDMap.find(inID);
  if (entry == gIDMap.end()) return {};
  return entry->second.Resolve();
}

void RemoveIDFromInstanceIDMap(int32_t inID) {
  bool erased = false;
  {
    XKT::CriticalSectionLock lock(gIDLock, "RemoveIDFromInstanceIDMap");
    erased = gIDMap.erase(inID) != 0;
  }
  // An unknown or already removed ID notifies nobody. The lock is released by now, so the media
  // manager is called without it.
  if (!erased) return;
  XKT::InterfaceRef<MF::IMediaManager> manager = MF::GetMediaManager();
  static_cast<void>(manager->CallbackInstanceIDRemoved(inID, 0, 0));
}

// Sends no notifications and leaves the counter alone, so numbering continues after the last ID
// issued.
void ClearCallbackInstanceIDMap() {
  XKT::CriticalSectionLock lock(gIDLock, "ClearCallbackInstanceIDMap");
  gIDMap.clear();
}

namespace detail {

void SetCallbackInstanceIDCounter(int32_t value) {
  XKT::CriticalSectionLock lock(gIDLock);
  gIDCounter = value;
}

size_t CallbackInstanceIDCount() {
  XKT::CriticalSectionLock lock(gIDLock);
  return gIDMap.size();
}

}  // namespace detail
}  // namespace ML
