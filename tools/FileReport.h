// Inspecting one plug-in module file: finding where the library would read
// its property list and printing that list.
#pragma once

#include <ostream>
#include <string>

#include "kelpcore/StringTypes.h"

namespace plugharbor_tool {

// The file whose resources the library reads for the module at `path`: the
// translated resource file for the user-interface language when the module
// is an effect module (".tzx", any case) and that file exists, else `path`.
UTF16String ResourceFileFor(const UTF16String& path);

// Prints "File:", the file the list was read from when it is another one,
// and the property list of `path` in the library's dump form, to `out`.
// Returns false after a message naming the file and the reason to `err`
// when the file has no property list to show.
bool InspectFile(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace plugharbor_tool
