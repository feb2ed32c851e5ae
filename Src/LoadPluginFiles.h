// The per-file load driver: loads the files of one scan in order.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "Host/Settings.h"
#include "LoadPluginFile.h"
#include "LoadingMarker.h"
#include "PluginCache.h"
#include "PluginFileList.h"
#include "PluginFileReports.h"
#include "XKT/Registry.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// A batch of cache writes ends after this many files or this much time,
// whichever comes first (a prescan worker's commits keep to the same
// bounds). Its writes are gathered in memory and written in one short
// transaction at its end, so other processes that use the store are never
// held off while modules load; the bounds keep what a killed host loses,
// and what other hosts do not see yet, small.
inline constexpr int kFilesPerCacheBatch = 100;
inline constexpr std::chrono::milliseconds kCacheBatchDuration(50);

// For each file of `fileList.files`, in order: logs "Loading " and the path;
// gives a ".mvrp" file (exact extension) to LoadMetaPluginFile and
// every other file to LoadPluginFile; when that fails (negative result or an
// XKT::Exception), deletes the file's cache key and tries once more, unless
// the host is the headless host; ends the file's block with an empty line.
// Appends to `notLoadedPlugins` the path of each file that LoadPluginFile
// reports as not loaded, except files whose extension is exactly ".dll".
// Tells the host's observer (PluginOutcomes.h) each file's report as soon as
// the file's block is complete. Other exceptions end the load and reach the
// caller.
//
// The cache values are written in registry batches of a bounded number of
// files and time, and a batch ends only between two files, so a process
// killed at any moment leaves each file's key as it was before its load or
// complete. A batch's writes are gathered in memory: no write transaction is
// open while a module is opened or plug-in code runs. When the user store
// cannot take them, they are kept in memory for the process and every file
// loads as without a cache; the log says so once.
void LoadPluginFiles(const PluginFileList& fileList, std::vector<UTF16String>& notLoadedPlugins);

// What LoadPluginFiles holds while it loads a list, for a caller that loads
// the files one at a time (a prescan worker): the host settings read once,
// one read transaction for the cache reads, the cache's language key, the
// loading markers and the cache write batches. Belongs to the thread that
// made it.
class PluginFilesLoad {
 public:
  // Who ends the batches of cache writes. kByCaller: the caller holds a
  // registry batch of its own around the files and ends it when it chooses;
  // the load opens none inside it, so that the caller's batch is the
  // outermost one and its end is the commit.
  enum class CacheCommits { kByLoad, kByCaller };

  explicit PluginFilesLoad(CacheCommits commits = CacheCommits::kByLoad);
  ~PluginFilesLoad();
  PluginFilesLoad(const PluginFilesLoad&) = delete;
  PluginFilesLoad& operator=(const PluginFilesLoad&) = delete;

  // Loads one file as LoadPluginFiles does, log block included, and returns
  // its report without telling the observer.
  PluginFileReport LoadFile(const PluginFileEntry& entry, std::vector<UTF16String>& notLoadedPlugins);
  // The same for a load that no observer hears of: no report is gathered.
  void LoadFileUnreported(const PluginFileEntry& entry, std::vector<UTF16String>& notLoadedPlugins);
  // Ends the open batch of cache writes (they are written now) and logs,
  // once per loading log, when the cache is kept in memory.
  void Finish();

 private:
  class CacheWriteBatches {
   public:
    explicit CacheWriteBatches(CacheCommits commits) : mByLoad(commits == CacheCommits::kByLoad) {}
    void BeforeFile();
    void AfterFile();
    void End();

   private:
    const bool mByLoad;
    std::optional<XKT::RegistryBatch> mBatch;
    std::chrono::steady_clock::time_point mStarted;
    int mFiles = 0;
  };

  const Host::SettingsHold mSettings;
  // Writes that the user store refuses are kept in memory: the cache only
  // saves time.
  const PluginCacheFallbackScope mCacheFallback;
  XKT::RegistrySnapshot mSnapshot;
  const PluginCacheLanguageKeyScope mLanguageKey;
  // Made before the batches, so that it goes after they have committed.
  const LoadingMarkerScope mLoadingMarkers;
  CacheWriteBatches mBatches;
};

}  // namespace ML
