// The VST folder named in the machine registry.
#include "LoadPluginFiles.h"
#include "LoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "PluginFileList.h"
#include "PluginFileLists.h"
#include "SearchRoots.h"
#include "XKT/Registry.h"

namespace ML {

UTF16String VSTPluginsFolder() {
  XKT::RegistryKey key;
  if (key.Open(XKT::kRegistryRoot_Machine, u"Software\\VST\\", XKT::RegistryAccess::kRead) != 0)
    return {};
  UTF16String folder;
  if (key.GetStringValue(u"VSTPluginsPath", folder) != 0) return {};
  return folder;
}

std::optional<PluginFileList> CollectVSTFiles(const std::vector<UTF16String>& onlyNames) {
  const UTF16String folder = VSTPluginsFolder();
  if (folder.empty()) return std::nullopt;

  PluginFileList fileList;
  fileList.AddFileType(u".dll");
  LogLine(u"Loading VST plugins...", 2);
  LogLine(u"Scanning for the following file types: *.dll", 2);
  // The folder is scanned as the registry gives it, trailing separator and
  // all.
  fileList.ScanDirectory(folder, true);
  LogLine(u"Scanning " + folder + u" and sub-directories");

  KeepOnlyNamedFiles(fileList.files, onlyNames);
  return fileList;
}

void LoadVSTPlugins(bool /*flag*/, std::vector<UTF16String>& notLoadedPlugins,
                    const std::vector<UTF16String>& onlyNames) {
  if (const std::optional<PluginFileList> fileList = CollectVSTFiles(onlyNames))
    LoadPluginFiles(*fileList, notLoadedPlugins);
}

}  // namespace ML
