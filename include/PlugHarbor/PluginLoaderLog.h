// The plug-in loading log: a UTF-8 text file in the host's documents folder,
// named [prefix] "Plugin Loading.log", that explains every loading step.
#pragma once

#include "PlugHarbor/Export.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// Starts a new log (closing the one that is open) and stores `namePrefix`,
// which also names the plug-in cache. A missing folder for the log is
// created (with its parents, mode 0700: the user's alone). One line on the
// host trace names the log file, or says why it could not be written;
// loading goes on either way.
//
// The log belongs to the host that writes it, for as long as it writes (an
// exclusive lock on the file, which the system drops when the process
// ends): only that host empties it. A second host of the same prefix that
// finds it held writes "<prefix>Plugin Loading (2).log" beside it, or (3)
// and so on up to (16) when those are held too, and names it on the trace;
// no line of either host is lost or mixed with the other's.
//
// The log is opened without following a link and only when it is a
// regular file: a link, a pipe or a folder in its place is not written
// through (the trace says why). A user with no home folder, and no
// documents folder set, gets no log on disk.
PLUGHARBOR_EXPORT void ResetPluginLoaderLog(const UTF16String& namePrefix);

}  // namespace ML
