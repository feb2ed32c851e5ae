// The two process-wide blacklists. Both start empty when the library is
// loaded and only grow (duplicates kept); they must not change while
// plug-ins load.
//
// The plug-in blacklist names module files (compared exactly with the file
// part of each found file's path) that a root's scan drops. The plug-in
// format blacklist names single loader indexes of single files, as
// <file name> "." <index>, that the load decision does not offer to the
// loaders.
#pragma once

#include <cstdint>
#include <vector>

#include "PluginFileList.h"
#include "kelpcore/StringTypes.h"

namespace ML {

const std::vector<UTF16String>& PluginBlacklist();
// The process-wide plug-in blacklist, for the scan that grows it.
std::vector<UTF16String>& PluginBlacklistForLoading();

// Appends the entries of the blacklist text file at `path` to `blacklist`
// (the plug-in blacklist, or a copy of it that a prescan grows as the load
// would, leaving the process-wide one alone): one entry per line (LF or
// CR LF), taken as UTF-8 without trimming; empty lines are skipped. A line
// longer than 1023 bytes gives its first 1023 bytes, and reading goes on
// with the next line. A missing or unreadable file adds nothing.
void ReadBlacklistFile(const UTF16String& path, std::vector<UTF16String>& blacklist);

// Removes from `files` every entry whose file part equals an entry of
// `blacklist`, and returns them in their order.
std::vector<PluginFileEntry> RemoveBlacklistedFiles(std::vector<PluginFileEntry>& files,
                                                    const std::vector<UTF16String>& blacklist);

// True when an entry of the format blacklist blocks loader index `index` for
// the file named `fileName`: the file part of the entry's text before its
// last "." equals `fileName` exactly, and the text after it reads as the
// number `index`. An entry without "." or whose index is not a number
// blocks nothing.
bool IsPluginFormatBlacklisted(const UTF16String& fileName, int32_t index);

}  // namespace ML
