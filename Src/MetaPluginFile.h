// The load of one meta-plug-in file (".mvrp") that a scan found: the
// meta-plug-in loader's work, inside the crashed-while-loading record.
#pragma once

#include "PlugHarbor/MetaPluginLoader.h"
#include "PluginFileList.h"

namespace ML {

enum class MetaPluginFileOutcome {
  kLoaded,            // it started and its plug-ins went to their handlers
  kNotUsed,           // it did not load, start or keep within its bounds
  kCrashedLastTime,   // it took a process down at its current date: left alone
  kOutOfMemory,       // an allocation failed while it loaded; left alone
};

// Skips the file, with the crash line in the log, when it took a loading
// process down at its current date (SkipMetaPluginIfCrashedLastTime).
// Otherwise leaves the loading marker for the whole of its load (the module
// opened, every selector call, the handlers) and loads it with
// MetaPluginLoader::Instance().LoadPlugin, which fills `report`. An
// allocation that fails during the load ends only this file's load: it is
// logged, its reason is in `report`, and the next file loads as usual.
MetaPluginFileOutcome LoadMetaPluginFile(const PluginFileEntry& entry, MetaPluginLoadReport& report);

}  // namespace ML
