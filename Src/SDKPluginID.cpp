// GUIDs as SDK plug-in IDs.
#include <cstdio>

#include "PlugHarbor/SDKTypeConversions.h"

namespace ML {

void GuidToPluginID(kelpcore::utility::Guid inGuid, mvPluginID* outPluginID) {
  if (outPluginID == nullptr) return;
  const GUID& g = inGuid.GetGUID();
  // Exactly 36 characters and the NUL: the record's buffer is 37 bytes.
  static_assert(sizeof(outPluginID->mGUID) == 37);
  std::snprintf(outPluginID->mGUID, sizeof(outPluginID->mGUID),
                "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(g.Data1),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

}  // namespace ML
