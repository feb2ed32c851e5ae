// The host's directory registry: named folders of the application.
#pragma once

#include "kelpcore/StringTypes.h"

namespace XKT::DirectoryRegistry {

// The folder registered under `key` ("plugins.localized",
// "plugins.nonlocalized", "morvanedocuments"), from the host settings; empty
// when the key is unknown or nothing is registered. A non-empty folder always
// ends with "/".
UTF16String FindDirectory(const UTF16String& key);

}  // namespace XKT::DirectoryRegistry
