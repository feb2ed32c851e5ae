#include "LoadPluginFiles.h"

#include <chrono>
#include <new>
#include <optional>
#include <string_view>

#include "Host/Settings.h"
#include "LoadPluginFile.h"
#include "LoaderHost.h"
#include "LoaderLog.h"
#include "LoadingMarker.h"
#include "MetaPluginFile.h"
#include "PluginCache.h"
#include "XKT/Exception.h"
#include "XKT/PathUtils.h"
#include "XKT/Registry.h"

namespace ML {
namespace {

// A batch of cache writes ends after this many files or this much time,
// whichever comes first, so that other processes that use the store are not
// held off for long.
constexpr int kFilesPerBatch = 100;
constexpr std::chrono::milliseconds kBatchDuration(50);

// Groups the cache writes of consecutive files into registry batches; a
// batch only ever ends between two files.
class CacheWriteBatches {
 public:
  void BeforeFile() {
    if (mBatch) return;
    mBatch.emplace(XKT::kRegistryRoot_User);
    mStarted = std::chrono::steady_clock::now();
    mFiles = 0;
  }
  void AfterFile() {
    if (++mFiles >= kFilesPerBatch || std::chrono::steady_clock::now() - mStarted >= kBatchDuration)
      mBatch.reset();
  }

 private:
  std::optional<XKT::RegistryBatch> mBatch;
  std::chrono::steady_clock::time_point mStarted;
  int mFiles = 0;
};

// Deletes the file's cache key so that the next attempt loads it from disk.
void DeleteFileCacheKey(const UTF16String& path) {
  XKT::RegistryKey cacheKey;
  if (!XKT::RegistrySucceeded(CreatePluginCacheLanguageKey(cacheKey))) return;
  cacheKey.DeleteSubKey(PluginCacheFileKeyName(path));
}

// One attempt; true when it failed (a negative result or an XKT::Exception).
bool TryLoadPluginFile(const PluginFileEntry& entry, std::u16string_view extension,
                       std::vector<UTF16String>& notLoadedPlugins) {
  bool notLoaded = false;
  int32_t result = 0;
  try {
    result = LoadPluginFile(entry, &notLoaded);
  } catch (const XKT::Exception&) {
    return true;
  } catch (const std::bad_alloc&) {
    // A failed allocation ends this attempt only; the start goes on.
    LogLine(u"There was not enough memory to load the plugin.");
    return true;
  }
  if (notLoaded && extension != u".dll") notLoadedPlugins.push_back(entry.path);
  return result < 0;
}

void LoadWithOneRetry(const PluginFileEntry& entry, std::u16string_view extension,
                      std::vector<UTF16String>& notLoadedPlugins) {
  for (bool firstTry = true;; firstTry = false) {
    if (!TryLoadPluginFile(entry, extension, notLoadedPlugins)) return;
    if (IsHeadlessHost()) return;
    DeleteFileCacheKey(entry.path);
    if (!firstTry) {
      LogLine(u"Load from disk failed. This plugin cannot be used.");
      return;
    }
    LogLine({u"There was an error loading ", entry.path, u" from the plugin cache"});
    LogLine(u"The registry key will be deleted and the plugin will be loaded from disk.");
  }
}

}  // namespace

void LoadPluginFiles(const PluginFileList& fileList, std::vector<UTF16String>& notLoadedPlugins) {
  // The host settings read per file are read once for the list, and its
  // cache reads share read transactions.
  const Host::SettingsHold settings;
  XKT::RegistrySnapshot snapshot(XKT::kRegistryRoot_User);
  const PluginCacheLanguageKeyScope languageKey;
  // Made before the batches, so that it goes after they have committed.
  const LoadingMarkerScope loadingMarkers;
  CacheWriteBatches batches;
  for (const PluginFileEntry& entry : fileList.files) {
    batches.BeforeFile();
    LogLine({u"Loading ", entry.path});
    const std::u16string_view extension = XKT::PathUtils::GetExtensionPartView(entry.path);
    if (extension == u".mvrp") {
      MetaPluginLoadReport report;
      LoadMetaPluginFile(entry, report);
    } else {
      LoadWithOneRetry(entry, extension, notLoadedPlugins);
    }
    WritePluginLoaderLogLineEnd(1);
    batches.AfterFile();
  }
}

}  // namespace ML
