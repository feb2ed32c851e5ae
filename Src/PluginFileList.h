// The collector of one plug-in scan: the module files of a folder and of its
// sub-folders, in load order.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "XKT/DirectoryListing.h"
#include "kelpcore/StringTypes.h"

namespace ML {

struct PluginFileEntry {
  // The folder as given to the scan, "/", and the name as listed.
  UTF16String path;
  // The file's last-write time as a Windows file time.
  uint64_t lastWriteTime = 0;
};

class PluginFileList {
 public:
  // Found files, in the order found; the order is the load order.
  std::vector<PluginFileEntry> files;
  // Extensions with their leading dot; no two are equal.
  std::vector<UTF16String> fileTypes;

  // Appends `type` unless an equal one (exact comparison) is there.
  void AddFileType(const UTF16String& type);

  // Appends the files of `folder` whose extension equals one of the file
  // types ignoring case: type by type, in the order of `fileTypes`, each
  // type's files in listing order. With `recurse`, then scans each
  // sub-folder whose name does not begin with "." in listing order, depth
  // first. A folder is entered at most once per call, so link cycles end; a
  // folder that cannot be listed contributes nothing (one whose path is
  // longer than the system allows, PATH_MAX, among them: no module below it
  // could be opened either). Sub-folders are never taken as files, whatever
  // their names. At most one folder is open at any time, at any depth, and
  // the depth does not grow the call stack.
  void ScanDirectory(const UTF16String& folder, bool recurse);

 private:
  struct ScanState;
  struct OpenFolder;
  void ScanFolder(const UTF16String& folder, ScanState& state);
  // Lists `folder` and closes it, appends its files and, when recursing,
  // puts its listing on `path`; false when it is not entered.
  bool EnterFolder(UTF16String folder, ScanState& state, std::vector<OpenFolder>& path);
  void AppendFiles(std::u16string_view folder, const XKT::DirectoryListing& listing,
                   const ScanState& state);
};

// Removes from `files` every entry whose file part equals none of `names`
// (exact comparison); an empty `names` keeps every entry.
void KeepOnlyNamedFiles(std::vector<PluginFileEntry>& files, const std::vector<UTF16String>& names);

}  // namespace ML
