// The module files that a host's scan would find.
#pragma once

#include <string>
#include <vector>

namespace plugharbor_tool {

// The module files of `folder` and of its sub-folders, as a root scan
// collects them: the extensions ".mvrp", ".mvr", ".dll", ".tzx", ".q7f" in
// this order (any case), each folder's files before those of its
// sub-folders, depth first, folders whose name begins with "." left out.
// Translated resource files ("Blur.tzx.german") are not modules. Empty
// when the folder cannot be listed.
std::vector<std::string> ModuleFilesIn(const std::string& folder);

// True when `path` names a folder (links followed).
bool IsFolder(const std::string& path);

}  // namespace plugharbor_tool
