#include "MetaPluginFiles.h"

namespace ML {

// Meta-plug-in files go to the meta-plug-in loader once it is part of the
// library; until then they are listed and logged but not loaded.
void LoadMetaPluginFile(const UTF16String& /*path*/) {}

}  // namespace ML
