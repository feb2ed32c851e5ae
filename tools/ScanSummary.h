// What a scan decided for each file, read back from the loading log it wrote
// and from the plug-in cache.
#pragma once

#include <string>
#include <vector>

namespace plugharbor_tool {

struct ScannedFile {
  std::string path;
  // "from the cache", "from disk", "ignored", "crashed" (set to Ignore
  // because it took a host down while it loaded), "not loaded", "failed",
  // "blacklisted" (found, but not loaded by the scan), "meta-plug-in".
  std::string outcome;
  // The log's sentence that says why a file was not loaded; empty for a
  // file loaded from disk or from the cache.
  std::string detail;
  // The loaders that took the file: "{GUID}" or "{GUID} (name)".
  std::vector<std::string> loaders;
};

// For each found file, in order, its block in the log text: the lines after
// "Loading <path>" up to the empty line that ends it. The loaders come from
// the log's "This plugin was recognized by loader ..." lines and, for a file
// restored from the cache, from its cache key's module sub keys, read below
// `cacheLanguageKey` (a path below the user store's root).
std::vector<ScannedFile> SummarizeScan(const std::vector<std::string>& foundFiles, const std::string& logText,
                                       const std::u16string& cacheLanguageKey);

}  // namespace plugharbor_tool
