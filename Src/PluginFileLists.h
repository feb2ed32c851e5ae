// The ordered file lists that a load works through: one per plug-in root,
// and the VST folder's. LoadPlugins and LoadVSTPlugins load them; a prescan
// makes the same lists to split them among its workers.
#pragma once

#include <optional>
#include <vector>

#include "PluginFileList.h"
#include "kelpcore/StringTypes.h"

namespace ML {

struct RootFiles {
  // The root with one trailing "/" removed.
  UTF16String root;
  // In load order, blacklisted files dropped, only-names filter applied.
  PluginFileList list;
  // The files a blacklist dropped that the only-names filter keeps.
  std::vector<PluginFileEntry> blacklisted;
};

// LoadPlugins' steps before the load: logs the root lines, clears the
// plug-in cache unless its version is current, scans, reads the root's
// blacklist files into `blacklist`, moves the load-last files to the end,
// drops the files `blacklist` names and keeps only the named ones. Throws
// ML::LoadPluginsRegistryAccessException when the cache cannot be
// re-created.
RootFiles CollectRootFiles(const UTF16String& root, const std::vector<UTF16String>& loadLastNames,
                           const std::vector<UTF16String>& onlyNames, std::vector<UTF16String>& blacklist);

// LoadVSTPlugins' steps before the load (its log lines, the scan, the
// only-names filter); nothing when no VST folder is named.
std::optional<PluginFileList> CollectVSTFiles(const std::vector<UTF16String>& onlyNames);

// Tells the observer of each file, with the outcome kBlacklisted.
void ReportBlacklistedFiles(const std::vector<PluginFileEntry>& files, bool prescan);

}  // namespace ML
