// The plug-in loading log: a UTF-8 text file in the host's documents folder,
// named [prefix] "Plugin Loading.log", that explains every loading step.
#pragma once

#include "PlugHarbor/Export.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// Starts a new log (closing the one that is open) and stores `namePrefix`,
// which also names the plug-in cache. A missing folder for the log is
// created (with its parents, mode 0777 less the umask). One line on the host
// trace names the log file, or says why it could not be written; loading
// goes on either way.
PLUGHARBOR_EXPORT void ResetPluginLoaderLog(const UTF16String& namePrefix);

}  // namespace ML
