/*
 * Explains, folder by folder, why a host's start would find no plug-ins. DescribeHostFolders looks
 * up the directory registry's two folders, the shared and per-user product folders and the VST
 * folder, and gives each a state text; HostFoldersText turns the result into lines for standard
 * error. The states assume that a scan has already found nothing, because no folder is searched
 * here.
 */
#include "HostFolders.h"

#include <algorithm>

#include "Host/Settings.h"
#include "MVR/RuntimeInfo.h"
#include "SearchRoots.h"
#include "XKT/DirectoryRegistry.h"
#include "XKT/PathUtils.h"
#include "kelpcore/CommonDirs.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using kelpcore::utility::UTF16to8;
using ML::PlugHarbor::CommonFolder;
using ML::PlugHarbor::ProductFolder;

std::string SettingName(Host::Setting setting) { return std::string(Host::SettingEnvironmentName(setting)); }

// Builds one entry. `setting` is the name of the setting that gives the folder, added in brackets
// when the folder is unset or missing; an empty name leaves the brackets out.
HostFolder Folder(std::string what, const UTF16String& path, const std::string& setting) {
  HostFolder folder{std::move(what), UTF16to8(path), false, {}};
  if (path.empty()) {
    folder.state = setting.empty() ? "not set" : "not set (" + setting + ")";
    return folder;
  }
  folder.exists = XKT::PathUtils::IsDirectory(path);
  // "holds no module files" is assumed, not checked: only the folder's existence is tested. It
  // holds because RunList asks for these entries only after listing no file at all.
  folder.state = folder.exists ? "holds no module files" : "does not exist";
  if (!folder.exists && !setting.empty()) folder.state += " (" + setting + ")";
  return folder;
}

void AddProductFolders(const std::string& whose, const UTF16String& product, Host::Setting setting,
                       std::vector<HostFolder>& folders) {
  folders.push_back(Folder(whose + " plug-in folder", product, SettingName(setting)));
  // The common folder is derived from the product folder, so it is left out when that is unset,
  // and it has no setting of its own to name.
  if (!product.empty()) folders.push_back(Folder(whose + " common plug-in folder", CommonFolder(product), {}));
}

HostFolder VSTFolder() {
  // When the host takes no VST plug-ins the folder is not looked up at all, and the entry names
  // the application type and its setting as the reason.
  if (!ML::PlugHarbor::TakesVSTPlugins())
    return {"VST folder", "", false,
            "skipped for application type " + std::to_string(MVR::GetApplicationType()) + " (" +
                SettingName(Host::Setting::ApplicationType) + ")"};
  HostFolder folder = Folder("VST folder", ML::VSTPluginsFolder(), {});
  // Replaces the plain "not set" from Folder, since this path comes from the registry and not from
  // a setting.
  if (folder.path.empty()) folder.state = "not set (the machine registry's Software\\VST\\ VSTPluginsPath)";
  return folder;
}

}  // namespace

std::vector<HostFolder> DescribeHostFolders() {
  std::vector<HostFolder> folders;
  const UTF16String localized = XKT::DirectoryRegistry::FindDirectory(u"plugins.localized");
  const UTF16String nonLocalized = XKT::DirectoryRegistry::FindDirectory(u"plugins.nonlocalized");
  folders.push_back(Folder("plugins.localized", localized, SettingName(Host::Setting::PluginsLocalizedDir)));
  folders.push_back(Folder("plugins.nonlocalized", nonLocalized, SettingName(Host::Setting::PluginsNonLocalizedDir)));
  // Changes the entry just added, so it has to stay directly after that push. The test for empty
  // keeps two unset folders from being called the same.
  if (!nonLocalized.empty() && nonLocalized == localized) folders.back().state = "the same as plugins.localized";
  const UTF16String shared = ProductFolder(kelpcore::filesupport::commondirs::AllUserPluginsDir());
  const UTF16String user = ProductFolder(kelpcore::filesupport::commondirs::UserPluginsDir());
  AddProductFolders("shared", shared, Host::Setting::AllUserPluginsDir, folders);
  // `exists` stays false for the duplicate; the shared entry already carries the real answer for
  // HostFoldersText's heading.
  if (!user.empty() && user == shared)
    folders.push_back({"per-user plug-in folder", UTF16to8(user), false, "the same as the shared one"});
  else
    AddProductFolders("per-user", user, Host::Setting::UserPluginsDir, folders);
  folders.push_back(VSTFolder());
  return folders;
}

std::string HostFoldersText(const std::vector<HostFolder>& folders) {
  // One existing folder is enough for the first heading, even when the others are unset or
  // missing.
  const bool anyExists =
      std::any_of(folders.begin(), folders.end(), [](const HostFolder& folder) { return folder.exists; });
  std::string text = anyExists ? "the host's plug-in folders hold no module files:\n"
                               : "no plug-in folder of the host is set or exists; the host would look in:\n";
  for (const HostFolder& folder : folders) {
    text += "  " + folder.what;
    if (!folder.path.empty()) text += " " + folder.path;
    text += ": " + folder.state + "\n";
  }
  return text;
}

}  // namespace plugharbor_tool
