// Hands a meta-plug-in file (".mvrp") to the meta-plug-in loader.
#pragma once

#include "kelpcore/StringTypes.h"

namespace ML {

void LoadMetaPluginFile(const UTF16String& path);

}  // namespace ML
