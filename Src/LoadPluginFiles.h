// The per-file load driver: loads the files of one scan in order.
#pragma once

#include <vector>

#include "PluginFileList.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// For each file of `fileList.files`, in order: logs "Loading " and the path;
// gives a ".mvrp" file (exact extension) to LoadMetaPluginFile and
// every other file to LoadPluginFile; when that fails (negative result or an
// XKT::Exception), deletes the file's cache key and tries once more, unless
// the host is the headless host; ends the file's block with an empty line.
// Appends to `notLoadedPlugins` the path of each file that LoadPluginFile
// reports as not loaded, except files whose extension is exactly ".dll".
// A failed allocation (std::bad_alloc) fails that attempt only, with a line
// in the log. Other exceptions end the load and reach the caller.
//
// The cache values are written in registry batches of a bounded number of
// files and time, and a batch ends only between two files, so a process
// killed at any moment leaves each file's key as it was before its load or
// complete.
void LoadPluginFiles(const PluginFileList& fileList, std::vector<UTF16String>& notLoadedPlugins);

}  // namespace ML
