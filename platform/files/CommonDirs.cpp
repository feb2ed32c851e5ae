/*
 * Turns the two plugin folder settings into Directory values, converting UTF-8 to UTF-16 and
 * adding a trailing slash.
 */
#include "kelpcore/CommonDirs.h"

#include "Host/Settings.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace kelpcore::filesupport::commondirs {
namespace {

Directory FromSetting(Host::Setting setting) {
  std::string folder = Host::GetSetting(setting);
  // Without a home folder the user setting can be empty; it then skips the slash step.
  if (folder.empty()) return Directory(UTF16String());
  return Directory(XKT::PathUtils::AddTrailingSlash(kelpcore::utility::UTF8to16(folder)));
}

}  // namespace

Directory AllUserPluginsDir() { return FromSetting(Host::Setting::AllUserPluginsDir); }
Directory UserPluginsDir() { return FromSetting(Host::Setting::UserPluginsDir); }

}  // namespace kelpcore::filesupport::commondirs
