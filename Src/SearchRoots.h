// Where the host's plug-ins are looked for: the roots that LoadAllPlugins
// scans and the VST folder, for the loader and for tools that show what it
// would find.
#pragma once

#include <functional>

#include "kelpcore/StringTypes.h"

namespace kelpcore::filesupport::commondirs {
class Directory;
}

namespace ML::PlugHarbor {

// <plug-in folder>/<product version name>/<product name> below one of the
// host's plug-in folders (the shared or the per-user one), or empty when
// the host has no such folder.
UTF16String ProductFolder(const kelpcore::filesupport::commondirs::Directory& pluginsDir);
// Its "plug-ins/common" folder; empty for an empty product folder.
UTF16String CommonFolder(const UTF16String& productFolder);

// Calls `visit` with each plug-in root in LoadAllPlugins' order: the
// "plugins.localized" folder, the "plugins.nonlocalized" one unless it is the
// same text, the shared product folder and its "plug-ins/common" folder, the
// per-user product folder unless it is the same text as the shared one and
// its "plug-ins/common" folder (these four only when they exist). Each
// root's test is made just before its visit, so a visit that changes the
// disk is seen by the tests after it. Exceptions from `visit` end the walk.
void ForEachPluginSearchRoot(const std::function<void(const UTF16String&)>& visit);

// False for the application types that take no VST plug-ins (1, 3, 7, 8, 9,
// 10); asks for the type afresh.
bool TakesVSTPlugins();

}  // namespace ML::PlugHarbor

namespace ML {

// The folder named by the machine registry's string "VSTPluginsPath" in
// "Software\VST\", as it is stored; empty when it cannot be read.
UTF16String VSTPluginsFolder();

}  // namespace ML
