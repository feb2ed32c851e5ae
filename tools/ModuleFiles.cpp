/*
 * Turns folders into lists of module paths by running the library's own scan and converting its
 * UTF-16 results to UTF-8. ScanFoldersOf settles which folders to scan, and the path and flag of
 * each ScanFolder are the two arguments that ModuleFilesIn takes.
 */
#include "ModuleFiles.h"

#include "PluginFileList.h"
#include "SearchRoots.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {

using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

std::vector<std::string> ModuleFilesIn(const std::string& folder, bool vst) {
  ML::PluginFileList list;
  if (vst) {
    list.AddFileType(u".dll");
    list.ScanDirectory(UTF8to16(folder), true);
  } else {
    for (const char16_t* type : {u".mvrp", u".mvr", u".dll", u".TZX", u".q7f"}) list.AddFileType(type);
    // A root scan removes one trailing separator first.
    UTF16String root = UTF8to16(folder);
    // Just one goes: "plugins//" becomes "plugins/".
    if (!root.empty() && root.back() == u'/') root.pop_back();
    list.ScanDirectory(root, true);
  }
  std::vector<std::string> files;
  files.reserve(list.files.size());
  for (const ML::PluginFileEntry& entry : list.files) files.push_back(UTF16to8(entry.path));
  return files;
}

std::vector<ScanFolder> HostScanFolders() {
  std::vector<ScanFolder> folders;
  ML::PlugHarbor::ForEachPluginSearchRoot(
      [&](const UTF16String& root) { folders.push_back({UTF16to8(root), false}); });
  if (ML::PlugHarbor::TakesVSTPlugins())
    if (const UTF16String vst = ML::VSTPluginsFolder(); !vst.empty()) folders.push_back({UTF16to8(vst), true});
  return folders;
}

std::vector<ScanFolder> ScanFoldersOf(const std::vector<std::string>& given) {
  if (given.empty()) return HostScanFolders();
  std::vector<ScanFolder> folders;
  // The flag stays false even for a folder that happens to be the VST folder, so a given folder is
  // searched for all five extensions.
  for (const std::string& folder : given) folders.push_back({folder, false});
  return folders;
}

bool IsFolder(const std::string& path) { return XKT::PathUtils::IsDirectory(UTF8to16(path)); }

}  // namespace plugharbor_tool
