// The plug-in cache in the user registry: per module file, what the last load
// from disk learnt, below
//   GetRegistryBaseKey() + [prefix] "PluginCache.32" "\" language "\" file name
#pragma once

#include "PlugHarbor/Export.h"
#include "XKT/Exception.h"

namespace ML {

// The registry refused access to the plug-in cache.
class PLUGHARBOR_EXPORT LoadPluginsRegistryAccessException : public XKT::Exception {
 public:
  ~LoadPluginsRegistryAccessException() override;
  const char* what() const noexcept override;
};

// Deletes the whole cache (every language) and creates the current
// language's key with "Version" 50. Does nothing when there is no base key or
// no cache yet. Throws LoadPluginsRegistryAccessException on any other
// registry error.
PLUGHARBOR_EXPORT void ClearPluginCache();

}  // namespace ML
