/*
 * Turns the text of a loading log into one outcome per found file, in the order the files were
 * given. The log is first cut into blocks keyed by path, then each block is matched against an
 * ordered table of known sentences. The plug-in cache is opened for reading only, to tell a crash
 * from a plain ignore and to name the loaders of a file restored from it.
 */
#include "ScanSummary.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "LoadingMarker.h"
#include "PluginCache.h"
#include "PluginLoaderLog.h"
#include "Posix/ComModuleFactory.h"
#include "ScanLoader.h"
#include "XKT/PathUtils.h"
#include "XKT/Registry.h"
#include "kelpcore/Guid.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// The loading log's sentences that decide a file's outcome, in the order
// they are looked for.
struct Rule {
  const char* line;
  const char* outcome;
};
// Table order decides, not the order in the log. A block holding "Loading from disk..." and then
// "Load from disk failed. This plugin cannot be used." gives "failed", because the disk rule comes
// last and wins only when no other sentence is present. Lines are compared whole, so each text
// must equal the logged one exactly.
constexpr Rule kRules[] = {
    {"Load from disk failed. This plugin cannot be used.", "failed"},
    {"The plugin crashed the host the last time it was loaded, so it is set to Ignore until the file changes.",
     "crashed"},
    {"The plugin was successfully loaded from the registry.", "from the cache"},
    {"The plugin is marked as Ignore, so it will not be loaded.", "ignored"},
    {"This plugin will be ignored by MvProHeadless, not loaded...", "not loaded"},
    {"The library could not be loaded, so the plugin is set to Ignore.", "not loaded"},
    {"The library could not be loaded.", "not loaded"},
    {"The file no longer exists, so the plugin is not loaded and not cached.", "not loaded"},
    {"No loaders recognized this plugin, so the plugin is set to Ignore.", "ignored"},
    {"Loading from disk...", "from disk"},
};

constexpr std::string_view kRecognized = "This plugin was recognized by loader ";

// The match is on text, so a GUID written differently from AsString's form comes back without a
// name.
std::string LoaderName(const std::string& guid) {
  const std::string scan = UTF16to8(kelpcore::utility::Guid(kScanLoaderGuid).AsString());
  const std::string com = UTF16to8(kelpcore::utility::Guid(ML::CLSID_ComModuleFactory).AsString());
  if (guid == scan) return guid + " (plugharbor scan)";
  if (guid == com) return guid + " (COM modules)";
  return guid;
}

// The log's blocks by the path on their "Loading <path>" line.
std::map<std::string, std::vector<std::string>> Blocks(const std::vector<std::string>& foundFiles,
                                                       const std::string& logText) {
  std::map<std::string, std::vector<std::string>> blocks;
  // The log writes a path's control characters escaped.
  std::map<std::string, std::string> byLoggedPath;
  for (const std::string& path : foundFiles)
    byLoggedPath.emplace(UTF16to8(ML::EscapedForPluginLoaderLog(UTF8to16(path))), path);
  std::istringstream lines(logText);
  std::vector<std::string>* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      current = nullptr;
      continue;
    }
    if (line.starts_with("Loading ")) {
      // The 8 skips "Loading ". The sentence "Loading from disk..." starts the same way, but "from
      // disk..." is no found path, so it falls through and is kept as a line of the current block,
      // where the rules need it.
      if (const auto found = byLoggedPath.find(line.substr(8)); found != byLoggedPath.end()) {
        // This creates the entry even if no lines follow, which keeps the file from counting as
        // blacklisted. The pointer stays valid as more blocks are added, since std::map does not
        // move its elements.
        current = &blocks[found->second];
        current->clear();  // the last load of a path is the one that counts
        continue;
      }
    }
    if (current) current->push_back(line);
  }
  return blocks;
}

bool OpenFileKey(const std::string& path, const std::u16string& cacheLanguageKey, XKT::RegistryKey& file) {
  XKT::RegistryKey language;
  return language.Open(XKT::kRegistryRoot_User, cacheLanguageKey, XKT::RegistryAccess::kRead) == 0 &&
         file.Open(language, ML::PluginCacheFileKeyName(UTF8to16(path)), XKT::RegistryAccess::kRead) == 0;
}

// A file set to Ignore because it took a host down while it loaded.
bool CacheSaysCrashed(const std::string& path, const std::u16string& cacheLanguageKey) {
  XKT::RegistryKey file;
  return OpenFileKey(path, cacheLanguageKey, file) && ML::CacheSaysCrashedTheHost(file);
}

// Empty when the file's key cannot be opened. Modules sharing a loader each add an entry, so a
// name can repeat.
std::vector<std::string> CachedLoaders(const std::string& path, const std::u16string& cacheLanguageKey) {
  std::vector<std::string> loaders;
  XKT::RegistryKey file;
  if (!OpenFileKey(path, cacheLanguageKey, file)) return loaders;
  std::vector<XKT::RegistryKey> modules;
  file.EnumerateSubKeys(modules);
  for (const XKT::RegistryKey& module : modules) {
    UTF16String guid;
    if (module.GetStringValue(u"Plugin Factory Guid", guid) == 0 && !guid.empty())
      loaders.push_back(LoaderName(UTF16to8(guid)));
  }
  return loaders;
}

// The first rule whose sentence the block holds, or null.
const Rule* DecidingRule(const std::vector<std::string>& lines) {
  for (const Rule& rule : kRules)
    if (std::find(lines.begin(), lines.end(), rule.line) != lines.end()) return &rule;
  return nullptr;
}

bool IsMetaPlugin(const std::string& path) {
  return UTF16to8(XKT::PathUtils::GetExtensionPart(UTF8to16(path))) == ".mvrp";
}

// What the log's block for the file and the cache say about it.
ScannedFile Summarize(const std::string& path, const std::vector<std::string>& lines,
                      const std::u16string& cacheLanguageKey) {
  ScannedFile file{path, "", "", {}};
  if (IsMetaPlugin(path)) {
    file.outcome = "meta-plug-in";
  } else if (const Rule* rule = DecidingRule(lines)) {
    // The outcome is compared as text below, so rewording one in kRules means changing those
    // comparisons too.
    file.outcome = rule->outcome;
    // Loading from disk or the cache needs no reason; the others do.
    if (file.outcome != "from disk" && file.outcome != "from the cache") file.detail = rule->line;
  } else {
    // No known sentence was found, so the detail stays empty.
    file.outcome = "not loaded";
  }
  // The detail set above stays as the ignore sentence.
  if (file.outcome == "ignored" && CacheSaysCrashed(path, cacheLanguageKey)) file.outcome = "crashed";
  // The line's last character is dropped: with a 37-character prefix, a 76-character line leaves
  // the 38 of a braced GUID. The size check ensures at least one remains.
  for (const std::string& line : lines)
    if (line.starts_with(kRecognized) && line.size() > kRecognized.size() + 1)
      file.loaders.push_back(LoaderName(line.substr(kRecognized.size(), line.size() - kRecognized.size() - 1)));
  // Replaces whatever the log lines gave.
  if (file.outcome == "from the cache") file.loaders = CachedLoaders(path, cacheLanguageKey);
  return file;
}

}  // namespace

std::vector<ScannedFile> SummarizeScan(const std::vector<std::string>& foundFiles, const std::string& logText,
                                       const std::u16string& cacheLanguageKey) {
  const std::map<std::string, std::vector<std::string>> blocks = Blocks(foundFiles, logText);
  std::vector<ScannedFile> files;
  for (const std::string& path : foundFiles) {
    const auto block = blocks.find(path);
    // No "Loading" line named this path.
    if (block == blocks.end())
      files.push_back({path, "blacklisted", "", {}});
    else
      files.push_back(Summarize(path, block->second, cacheLanguageKey));
  }
  return files;
}

}  // namespace plugharbor_tool
