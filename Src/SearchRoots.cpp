// The plug-in search roots and their order.
#include "SearchRoots.h"

#include "MVR/RuntimeInfo.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "XKT/DirectoryRegistry.h"
#include "XKT/PathUtils.h"
#include "kelpcore/CommonDirs.h"

namespace ML::PlugHarbor {

using XKT::PathUtils::AddTrailingSlash;

// <plug-in folder>/<product version name>/<product name>, or empty when the
// host has no such plug-in folder.
UTF16String ProductFolder(const kelpcore::filesupport::commondirs::Directory& pluginsDir) {
  const UTF16String& folder = pluginsDir.FullPath();
  // Stops before the joins, which would otherwise build a path from the version and product names
  // alone. Callers rely on the empty result to skip the common folder too.
  if (folder.empty()) return {};
  return AddTrailingSlash(AddTrailingSlash(folder) + MVR::GetQuintralVersionName()) +
         MVR::GetQuintralName();
}

UTF16String CommonFolder(const UTF16String& productFolder) {
  if (productFolder.empty()) return {};
  return AddTrailingSlash(AddTrailingSlash(productFolder) + u"plug-ins") + u"common";
}

void ForEachPluginSearchRoot(const std::function<void(const UTF16String&)>& visit) {
  const auto existingFolder = [](const UTF16String& folder) {
    return !folder.empty() && XKT::PathUtils::ExistsOnDisk(folder);
  };

  const UTF16String localized = XKT::DirectoryRegistry::FindDirectory(u"plugins.localized");
  if (!localized.empty()) visit(localized);
  const UTF16String nonLocalized = XKT::DirectoryRegistry::FindDirectory(u"plugins.nonlocalized");
  if (!nonLocalized.empty() && nonLocalized != localized) visit(nonLocalized);

  const UTF16String shared = ProductFolder(kelpcore::filesupport::commondirs::AllUserPluginsDir());
  if (existingFolder(shared)) visit(shared);
  if (const UTF16String sharedCommon = CommonFolder(shared); existingFolder(sharedCommon)) visit(sharedCommon);

  const UTF16String user = ProductFolder(kelpcore::filesupport::commondirs::UserPluginsDir());
  if (existingFolder(user) && user != shared) visit(user);
  if (const UTF16String userCommon = CommonFolder(user); existingFolder(userCommon)) visit(userCommon);
}

bool TakesVSTPlugins() {
  const int32_t applicationType = MVR::GetApplicationType();
  // Any listed type ends the search with false; a type not in the list takes VST plug-ins.
  for (int32_t type : {7, 1, 3, 8, 9, 10})
    if (applicationType == type) return false;
  return true;
}

int32_t LoadAllPlugins(std::vector<UTF16String>& notLoadedPlugins, const UTF16String& namePrefix,
                       const std::vector<UTF16String>& loadLastNames,
                       const std::vector<UTF16String>& onlyNames) {
  // The log is reset once, ahead of the first root, and not again between roots or before the VST
  // step.
  ResetPluginLoaderLog(namePrefix);
  ForEachPluginSearchRoot([&](const UTF16String& root) {
    // Each root gets the same notLoadedPlugins list, and so does the VST step. The result of the
    // call is not looked at, so one root's failure does not stop the next.
    LoadPlugins(notLoadedPlugins, root, loadLastNames, onlyNames);
  });
  // VST plug-ins come after all the roots. The name filter applies to them too, but the load-last
  // names are not passed on.
  if (TakesVSTPlugins()) LoadVSTPlugins(false, notLoadedPlugins, onlyNames);
  // The result does not reflect failed plug-ins; a caller that needs them must use this overload
  // and read its list.
  return 0;
}

int32_t LoadAllPlugins(const UTF16String& namePrefix, const std::vector<UTF16String>& loadLastNames,
                       const std::vector<UTF16String>& onlyNames) {
  // The list is dropped on return, so callers of this overload do not learn which plug-ins were
  // not loaded.
  std::vector<UTF16String> notLoadedPlugins;
  return LoadAllPlugins(notLoadedPlugins, namePrefix, loadLastNames, onlyNames);
}

int32_t LoadAllPlugins(const std::vector<UTF16String>& onlyNames) {
  std::vector<UTF16String> notLoadedPlugins;
  // Uses an empty log prefix and no load-last names, leaving only the name filter to the caller.
  return LoadAllPlugins(notLoadedPlugins, UTF16String(), {}, onlyNames);
}

}  // namespace ML::PlugHarbor
