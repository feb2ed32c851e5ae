// The module files that a host's start would find, collected by the
// library's own scan.
#pragma once

#include <string>
#include <vector>

namespace plugharbor_tool {

// The module files of `folder` and of its sub-folders as a root scan collects
// them: the extensions ".mvrp", ".mvr", ".dll", ".tzx", ".q7f" in this order
// (any case), each folder's files before those of its sub-folders, depth
// first, folders whose name begins with "." left out. Translated resource
// files ("Blur.tzx.german") are not modules. With `vst`, as the VST scan
// collects them: ".dll" files only. Empty when the folder cannot be listed.
std::vector<std::string> ModuleFilesIn(const std::string& folder, bool vst = false);

// One folder that the host's start scans.
struct ScanFolder {
  std::string path;
  bool vst = false;  // the VST folder: ".dll" files only
};

// The plug-in roots of the host settings in the order the host scans them,
// then the VST folder from the machine registry when the application type
// takes VST plug-ins and the folder is set.
std::vector<ScanFolder> HostScanFolders();

// The folders given, each scanned as a root, or the host's (HostScanFolders)
// when none is given.
std::vector<ScanFolder> ScanFoldersOf(const std::vector<std::string>& given);

// True when `path` names a folder (links followed).
bool IsFolder(const std::string& path);

}  // namespace plugharbor_tool
