// The scan of one plug-in root.
#include <algorithm>

#include "LoadPluginFiles.h"
#include "LoaderLog.h"
#include "MVR/RuntimeInfo.h"
#include "PlugHarbor/PluginCache.h"
#include "PlugHarbor/PluginLoading.h"
#include "PluginBlacklist.h"
#include "PluginCache.h"
#include "PluginFileList.h"
#include "XKT/PathUtils.h"

namespace ML {
namespace {

// Loads one plug-in root: it clears a cache of another version, scans the folder, reorders and
// filters the list of files found, then hands that list to LoadPluginFiles. The order matters
// because each step edits the same list in place, and the loader takes the files in the order left
// there.
constexpr char16_t kSeparator = u'/';

bool HasFilePart(const PluginFileEntry& entry, const UTF16String& name) {
  return XKT::PathUtils::GetFilePart(entry.path) == name;
}

void ReadRootBlacklistFiles(const UTF16String& root) {
  const UTF16String folder = XKT::PathUtils::AddTrailingSlash(root);
  ReadBlacklistFile(folder + u"Blacklist" + u".txt");
  ReadBlacklistFile(folder + u"Blacklist" + u" " + MVR::GetApplicationName() + u".txt");
}

// Moves the first file named by each name, in the names' order, to the end.
void MoveLoadLastFilesToEnd(std::vector<PluginFileEntry>& files,
                            const std::vector<UTF16String>& loadLastNames) {
  // With files a, b, c and names b, a, `last` becomes b, a and the result is c, b, a.
  std::vector<PluginFileEntry> last;
  for (const UTF16String& name : loadLastNames) {
    // `files` shrinks with each match, so a name listed twice moves a second file of that name, if
    // there is one.
    auto found = std::find_if(files.begin(), files.end(),
                              [&name](const PluginFileEntry& entry) { return HasFilePart(entry, name); });
    if (found == files.end()) continue;
    last.push_back(std::move(*found));
    // Erasing keeps the remaining files in scan order and drops the moved-from entry.
    files.erase(found);
  }
  std::move(last.begin(), last.end(), std::back_inserter(files));
}

}  // namespace

void LoadPlugins(std::vector<UTF16String>& notLoadedPlugins, const UTF16String& inRoot,
                 const std::vector<UTF16String>& loadLastNames,
                 const std::vector<UTF16String>& onlyNames) {
  UTF16String root = inRoot;
  // Strips one separator only, so a root of "/" becomes empty and its blacklist files are not
  // read.
  if (!root.empty() && root.back() == kSeparator) root.pop_back();

  LogLine({u"Loading from root path: ", root});
  // Must come before LoadPluginFiles, which would otherwise consult entries stored under another
  // cache version.
  if (GetPluginCacheVersion() != kPluginCacheVersion) {
    LogLine(u"Clearing the plugin cache from the registry", 2);
    ClearPluginCache();
  }

  PluginFileList fileList;
  for (const char16_t* type : {u".mvrp", u".mvr", u".dll", u".TZX", u".q7f"}) fileList.AddFileType(type);
  LogLine(u"Scanning for the following file types: *.mvrp, *.mvr, *.dll, *.tzx, *.q7f", 2);
  fileList.ScanDirectory(root, true);
  LogLine({u"Scanning ", root, u" and sub-directories"}, 2);

  // An empty root names no folder; its blacklist files would be looked for
  // in the current folder.
  if (!root.empty()) ReadRootBlacklistFiles(root);
  MoveLoadLastFilesToEnd(fileList.files, loadLastNames);
  // Runs after the root's own blacklist files are read, so that their entries count for this scan.
  RemoveBlacklistedFiles(fileList.files);
  KeepOnlyNamedFiles(fileList.files, onlyNames);
  LoadPluginFiles(fileList, notLoadedPlugins);
}

}  // namespace ML
