/*
 * Maps a fixed set of directory keys to host settings and returns the configured folder as UTF-16
 * with a trailing slash.
 */
#include "XKT/DirectoryRegistry.h"

#include "Host/Settings.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace XKT::DirectoryRegistry {
namespace {

struct Entry {
  std::u16string_view key;
  Host::Setting setting;
};

constexpr Entry kEntries[] = {
    {u"plugins.localized", Host::Setting::PluginsLocalizedDir},
    {u"plugins.nonlocalized", Host::Setting::PluginsNonLocalizedDir},
    {u"morvanedocuments", Host::Setting::DocumentsDir},
};

}  // namespace

UTF16String FindDirectory(const UTF16String& key) {
  for (const Entry& entry : kEntries) {
    if (entry.key != key) continue;
    std::string folder = Host::GetSetting(entry.setting);
    // Returned before the slash is added, so an unset folder gives the same empty result as an
    // unknown key.
    if (folder.empty()) return {};
    return PathUtils::AddTrailingSlash(kelpcore::utility::UTF8to16(folder));
  }
  return {};
}

}  // namespace XKT::DirectoryRegistry
