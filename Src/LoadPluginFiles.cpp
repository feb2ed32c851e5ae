#include "LoadPluginFiles.h"

#include <chrono>
#include <new>
#include <optional>
#include <string_view>

#include "LoadPluginFile.h"
#include "LoaderHost.h"
#include "LoaderLog.h"
#include "MetaPluginFile.h"
#include "XKT/Exception.h"
#include "XKT/Module.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

// Deletes the file's cache key so that the next attempt loads it from disk.
void DeleteFileCacheKey(const UTF16String& path) {
  XKT::RegistryKey cacheKey;
  if (!XKT::RegistrySucceeded(CreatePluginCacheLanguageKey(cacheKey))) return;
  cacheKey.DeleteSubKey(PluginCacheFileKeyName(path));
}

// One attempt; true when it failed (a negative result or an XKT::Exception),
// with `failure` saying why.
bool TryLoadPluginFile(const PluginFileEntry& entry, std::u16string_view extension,
                       std::vector<UTF16String>& notLoadedPlugins, UTF16String& failure) {
  bool notLoaded = false;
  int32_t result = 0;
  try {
    result = LoadPluginFile(entry, &notLoaded);
  } catch (const XKT::Exception& exception) {
    failure = kelpcore::utility::UTF8to16(exception.what());
    return true;
  } catch (const std::bad_alloc&) {
    // A failed allocation ends this attempt only; the start goes on.
    LogLine(u"There was not enough memory to load the plugin.");
    failure = u"there was not enough memory to load it";
    return true;
  }
  if (notLoaded && extension != u".dll") notLoadedPlugins.push_back(entry.path);
  if (result < 0) failure = u"its plug-in cache key could not be opened or created (error " + HexResult(result) + u")";
  return result < 0;
}

void LoadWithOneRetry(const PluginFileEntry& entry, std::u16string_view extension,
                      std::vector<UTF16String>& notLoadedPlugins) {
  for (bool firstTry = true;; firstTry = false) {
    UTF16String failure;
    if (!TryLoadPluginFile(entry, extension, notLoadedPlugins, failure)) return;
    NotePluginFileOutcome(PluginFileOutcome::kFailed, failure);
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

// The meta-plug-in loader's work on a ".mvrp" file, and what it found noted
// for the observer.
void LoadMetaPlugin(const PluginFileEntry& entry) {
  MetaPluginLoadReport meta;
  // Plug-in code runs next; the lines so far reach their place first.
  FlushPluginLoaderLogBeforePluginCode();
  const MetaPluginFileOutcome outcome = LoadMetaPluginFile(entry, meta);
  PluginFileReport* report = CurrentPluginFileReport();
  if (!report) return;
  report->metaPlugins = std::move(meta.plugins);
  switch (outcome) {
    case MetaPluginFileOutcome::kLoaded:
      if (meta.reason.empty() && meta.faulted) meta.reason = u"a call into it faulted (the crash was reported)";
      NotePluginFileOutcome(PluginFileOutcome::kLoadedFromDisk, meta.reason);
      break;
    case MetaPluginFileOutcome::kNotUsed: {
      UTF16String reason = meta.reason;
      if (reason.empty()) reason = kelpcore::utility::UTF8to16(XKT::Module::LastLoadFailure());
      NotePluginFileOutcome(PluginFileOutcome::kNotLoaded, reason);
      break;
    }
    case MetaPluginFileOutcome::kCrashedLastTime: {
      // A prescan's parent keeps why it set the file aside; a record that a
      // crashed host's marker left (it names that crash) or one without a
      // reason says that the file took its host down.
      XKT::RegistryKey fileKey;
      UTF16String reason;
      if (OpenPluginCacheFileKeyToRead(entry.path, fileKey) &&
          fileKey.GetStringValue(kCacheValueIgnoreReason, reason) >= 0 && !reason.empty() &&
          reason != kCrashedTheHostReason)
        NotePluginFileOutcome(PluginFileOutcome::kIgnored, reason);
      else
        NotePluginFileOutcome(PluginFileOutcome::kCrashed, kCrashedTheHostReason);
      break;
    }
    case MetaPluginFileOutcome::kOutOfMemory:
      NotePluginFileOutcome(PluginFileOutcome::kFailed, meta.reason);
      break;
  }
}

}  // namespace

void PluginFilesLoad::CacheWriteBatches::BeforeFile() {
  if (mBatch || !mByLoad) return;
  mBatch.emplace(XKT::kRegistryRoot_User);
  mStarted = std::chrono::steady_clock::now();
  mFiles = 0;
}

void PluginFilesLoad::CacheWriteBatches::AfterFile() {
  if (!mBatch) return;
  if (++mFiles >= kFilesPerCacheBatch || std::chrono::steady_clock::now() - mStarted >= kCacheBatchDuration)
    mBatch.reset();
}

void PluginFilesLoad::CacheWriteBatches::End() { mBatch.reset(); }

PluginFilesLoad::PluginFilesLoad(CacheCommits commits) : mSnapshot(XKT::kRegistryRoot_User), mBatches(commits) {
  LogIfPluginCacheInMemory();
}

void PluginFilesLoad::Finish() {
  mBatches.End();
  LogIfPluginCacheInMemory();
}

PluginFilesLoad::~PluginFilesLoad() = default;

PluginFileReport PluginFilesLoad::LoadFile(const PluginFileEntry& entry,
                                           std::vector<UTF16String>& notLoadedPlugins) {
  PluginFileReportScope report(entry);
  LoadFileUnreported(entry, notLoadedPlugins);
  return report.Finish();
}

void PluginFilesLoad::LoadFileUnreported(const PluginFileEntry& entry, std::vector<UTF16String>& notLoadedPlugins) {
  mBatches.BeforeFile();
  LogLine({u"Loading ", entry.path});
  const std::u16string_view extension = XKT::PathUtils::GetExtensionPartView(entry.path);
  if (extension == u".mvrp")
    LoadMetaPlugin(entry);
  else
    LoadWithOneRetry(entry, extension, notLoadedPlugins);
  WritePluginLoaderLogLineEnd(1);
  mBatches.AfterFile();
  LogIfPluginCacheInMemory();
}

void LoadPluginFiles(const PluginFileList& fileList, std::vector<UTF16String>& notLoadedPlugins) {
  PluginFilesLoad load;
  // A start that nobody observes gathers no reports: the warm start's path
  // per file stays as short as it can be.
  for (const PluginFileEntry& entry : fileList.files) {
    if (HasPluginFileObserver())
      ReportPluginFile(load.LoadFile(entry, notLoadedPlugins));
    else
      load.LoadFileUnreported(entry, notLoadedPlugins);
  }
  load.Finish();
}

}  // namespace ML
