// The folders a host's start would look in for plug-ins, each with why it
// does or does not take part, for "plugharbor list" when the host's folders
// hold no module file.
#pragma once

#include <string>
#include <vector>

namespace plugharbor_tool {

struct HostFolder {
  std::string what;   // "plugins.localized", "per-user plug-in folder", "VST folder", ...
  std::string path;   // UTF-8; empty when none is set
  bool exists = false;
  // Why it is not scanned, or what it holds: "not set (PLUGHARBOR_...)",
  // "does not exist", "holds no module files", "skipped for application
  // type 1 (PLUGHARBOR_APPLICATION_TYPE)", ...
  std::string state;
};

// In the order of the host's start: the directory registry's
// "plugins.localized" and "plugins.nonlocalized", the shared and per-user
// product folders each with its "plug-ins/common" folder, the VST folder.
std::vector<HostFolder> DescribeHostFolders();

// The lines that say so, for `err`: a heading, then one indented line per
// folder.
std::string HostFoldersText(const std::vector<HostFolder>& folders);

}  // namespace plugharbor_tool
