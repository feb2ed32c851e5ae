// Callback instance IDs: plain 32-bit integers that name host objects for
// SDK plug-ins, which hand them back in callbacks.
//
// IDs are issued in the order 1, 2, ... 2147483647, -2147483648, ... -1, then
// 1 again; 0 is never an ID, and an ID still registered is skipped when the
// counter comes round to it. The counter lives from library load to unload
// and is never reset. The table holds each object by weak reference: an ID
// never keeps its object alive, and once the object is destroyed the ID
// resolves to null until it is removed.
//
// Every function is thread-safe. No lock is held while the media manager is
// told of a removal, so it may call back into these functions.
#pragma once

#include <cstdint>

#include "PlugHarbor/Export.h"
#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"

namespace ML {

// Registers `inObject` under a new ID and returns it; 0 for a null object.
// The object must be weak-reference capable (answer IID_IWeakReferenceCapable),
// else XKT::NullInterfaceException is thrown and no ID is issued. Registering
// one object twice gives two IDs. std::bad_alloc passes on (the counter may
// have advanced).
PLUGHARBOR_EXPORT int32_t CreateUniqueCallbackInstanceID(XKT::InterfaceRef<XKTUnknown> inObject);

// A new counted reference to the object registered under `inID`; null when
// the ID is 0, unknown, removed, or its object is gone. The entry stays.
PLUGHARBOR_EXPORT XKT::InterfaceRef<XKTUnknown> GetRefFromCallbackInstanceID(int32_t inID);

// Forgets `inID`. When an entry was erased, tells the media manager
// (MF::GetMediaManager) with CallbackInstanceIDRemoved(inID, 0, 0) after the
// table's lock is released; a null media manager then throws
// XKT::NullInterfaceException (the entry is erased all the same). An unknown
// ID does nothing and tells nobody.
PLUGHARBOR_EXPORT void RemoveIDFromInstanceIDMap(int32_t inID);

// Forgets every ID, telling nobody; the counter keeps its value. Library
// shut-down calls this.
PLUGHARBOR_EXPORT void ClearCallbackInstanceIDMap();

}  // namespace ML
