#include "LoadingMarker.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Host/Settings.h"
#include "LoaderHost.h"
#include "LoaderLog.h"
#include "PluginCache.h"
#include "PluginFileReports.h"
#include "Posix/LoadingMarkerFiles.h"
#include "XKT/DirectoryListing.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"
#include "kelpcore/Threads.h"

namespace ML {
namespace {

constexpr char16_t kCrashedLine[] =
    u"The plugin crashed the host the last time it was loaded, so it is set to Ignore until the file "
    u"changes.";

// Never destroyed: a load may go on while a plug-in ends the process.
const UTF16String& kCrashDateLow = *new UTF16String(u"CrashDateLow");
const UTF16String& kCrashDateHigh = *new UTF16String(u"CrashDateHigh");
const UTF16String& kHung = *new UTF16String(u"Hung");

// The file's current last-write time, as the scan reports it; nothing when
// the file is gone.
std::optional<uint64_t> CurrentLastWriteTime(const UTF16String& path) {
  struct stat info;
  if (stat(kelpcore::utility::UTF16to8(path).c_str(), &info) != 0) return std::nullopt;
  return XKT::PosixTimeToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

bool ReadDate(const XKT::RegistryKey& key, const UTF16String& lowName, const UTF16String& highName,
              uint64_t& date) {
  uint32_t low = 0, high = 0;
  if (key.GetUInt32Value(lowName, low) < 0 || key.GetUInt32Value(highName, high) < 0) return false;
  date = static_cast<uint64_t>(high) << 32 | low;
  return true;
}

// "Ignore" 1, "DoNotCache" 0, the date, the path, the crash date and why it
// is ignored; false when the registry refused one of them. The reason is
// written with the rest: a key that an earlier load set to Ignore keeps no
// reason of that load.
bool WriteIgnoredAfterCrash(XKT::RegistryKey& fileKey, uint64_t lastWriteTime, const UTF16String& path,
                            std::u16string_view reason) {
  const bool written = WritePluginCacheFileValues(fileKey, true, false, lastWriteTime, path);
  const bool why = fileKey.SetStringValue(kCacheValueIgnoreReason, UTF16String(reason)) >= 0;
  const bool low = fileKey.SetUInt32Value(kCrashDateLow, static_cast<uint32_t>(lastWriteTime)) >= 0;
  return fileKey.SetUInt32Value(kCrashDateHigh, static_cast<uint32_t>(lastWriteTime >> 32)) >= 0 && low &&
         why && written;
}

// The record of a file that took this host down, as a marker tells.
bool WriteCrashedTheHost(XKT::RegistryKey& fileKey, const PluginFileEntry& entry) {
  return WriteIgnoredAfterCrash(fileKey, entry.lastWriteTime, entry.path, kCrashedTheHostReason);
}

thread_local LoadingMarkerScope::State* tScope = nullptr;

}  // namespace

struct LoadingMarkerScope::State {
  explicit State(std::string markerFolder) : folder(std::move(markerFolder)), own(folder) {}

  // Keeps the markers of ended processes that name this cache and a file
  // that still has the marked date; removes those whose file changed.
  void ReadLeftMarkers() {
    std::vector<LeftLoadingMarker> found = ReadMarkersOfEndedProcesses(folder);
    if (found.empty()) return;
    const UTF16String cache = CacheKeyPath();
    for (LeftLoadingMarker& marker : found) {
      if (CurrentLastWriteTime(marker.marker.filePath) != marker.marker.lastWriteTime)
        RemoveLoadingMarkerFile(marker.file);
      else if (marker.marker.cacheKeyPath == cache)
        left.push_back(std::move(marker));
    }
  }

  // This host's plug-in cache, as markers name it.
  const UTF16String& CacheKeyPath() {
    if (cacheKeyPath.empty()) cacheKeyPath = PluginCacheLanguageKeyPath();
    return cacheKeyPath;
  }

  bool Write(const PluginFileEntry& entry) {
    if (gaveUp) return false;
    if (own.Write(EncodeLoadingMarker({processID, entry.lastWriteTime, CacheKeyPath(), entry.path})))
      return true;
    gaveUp = true;
    kelpcore::debug::Trace("PlugHarbor: loading markers not written to " + folder + ": " + own.Failure() +
                           "\n");
    return false;
  }

  // The markers that took effect are removed once the cache keeps their
  // Ignore values: the cache write batches of the list have committed by
  // now, and a cache of the current version is not cleared by a later scan.
  // A cache kept in memory keeps them only for this process: the markers
  // stay for the next start.
  void RemoveTakenMarkers() {
    if (taken.empty() || GetPluginCacheVersion() != kPluginCacheVersion) return;
    XKT::RegistryMemoryReport inMemory;
    if (XKT::RegistryWritesKeptInMemory(XKT::kRegistryRoot_User, inMemory)) return;
    for (const std::string& file : taken) RemoveLoadingMarkerFile(file);
  }

  const std::string folder;
  OwnLoadingMarkerFile own;
  const uint32_t processID = kelpcore::threads::GetCurrentProcessID();
  UTF16String cacheKeyPath;
  std::vector<LeftLoadingMarker> left;
  std::vector<std::string> taken;
  bool gaveUp = false;
};

LoadingMarkerScope::LoadingMarkerScope() {
  if (tScope != nullptr || !Host::GetBoolSetting(Host::Setting::IgnoreCrashedPlugins)) return;
  mState = std::make_unique<State>(LoadingMarkerFolder());
  mState->ReadLeftMarkers();
  tScope = mState.get();
}

LoadingMarkerScope::~LoadingMarkerScope() {
  if (!mState) return;
  tScope = nullptr;
  mState->RemoveTakenMarkers();
}

LoadingFromDisk::LoadingFromDisk(const PluginFileEntry& entry) {
  if (tScope != nullptr && tScope->Write(entry)) mState = tScope;
}

LoadingFromDisk::~LoadingFromDisk() {
  if (mState != nullptr) mState->own.Clear();
}

namespace {

// The markers in the scope that an ended process left for `entry` at its
// current date.
std::vector<std::string> LeftMarkersOf(const LoadingMarkerScope::State* scope, const PluginFileEntry& entry) {
  std::vector<std::string> files;
  if (scope == nullptr) return files;
  for (const LeftLoadingMarker& marker : scope->left)
    if (marker.marker.filePath == entry.path && marker.marker.lastWriteTime == entry.lastWriteTime)
      files.push_back(marker.file);
  return files;
}

// Whether the record in `fileKey` is of the date `lastWriteTime`.
bool CrashRecordOfDate(const XKT::RegistryKey& fileKey, uint64_t lastWriteTime) {
  uint64_t date = 0;
  return CacheSaysCrashedTheHost(fileKey) && ReadDate(fileKey, kCacheValueDateLow, kCacheValueDateHigh, date) &&
         date == lastWriteTime;
}

}  // namespace

bool IgnoreIfCrashedLastTime(const PluginFileEntry& entry, XKT::RegistryKey& fileKey) {
  LoadingMarkerScope::State* scope = tScope;
  if (scope == nullptr || scope->left.empty()) return false;
  const std::vector<std::string> files = LeftMarkersOf(scope, entry);
  if (files.empty()) return false;
  LogLine(kCrashedLine);
  // The headless host keeps no cache values; its markers stay instead, and
  // so do they when the cache refuses the values.
  if (!IsHeadlessHost() && WriteCrashedTheHost(fileKey, entry))
    scope->taken.insert(scope->taken.end(), files.begin(), files.end());
  return true;
}

bool SkipMetaPluginIfCrashedLastTime(const PluginFileEntry& entry) {
  LoadingMarkerScope::State* scope = tScope;
  const std::vector<std::string> files = LeftMarkersOf(scope, entry);
  if (!files.empty()) {
    LogLine(kCrashedLine);
    XKT::RegistryKey fileKey;
    if (!IsHeadlessHost() && XKT::RegistrySucceeded(CreatePluginCacheFileKey(entry.path, fileKey)) &&
        WriteCrashedTheHost(fileKey, entry))
      scope->taken.insert(scope->taken.end(), files.begin(), files.end());
    return true;
  }
  if (!Host::GetBoolSetting(Host::Setting::IgnoreCrashedPlugins)) return false;
  XKT::RegistryKey languageKey;
  if (languageKey.Open(XKT::kRegistryRoot_User, PluginCacheLanguageKeyPath()) != 0) return false;
  const UTF16String name = PluginCacheFileKeyName(entry.path);
  XKT::RegistryKey fileKey;
  if (fileKey.Open(languageKey, name) != 0) return false;
  if (CrashRecordOfDate(fileKey, entry.lastWriteTime)) {
    LogLine(kCrashedLine);
    return true;
  }
  fileKey.Close();
  languageKey.DeleteSubKey(name);
  return false;
}

bool MarkPluginFileCrashed(const PluginFileEntry& entry, CrashKind kind, std::u16string_view reason) {
  if (IsHeadlessHost()) return false;
  XKT::RegistryKey fileKey;
  if (!XKT::RegistrySucceeded(CreatePluginCacheFileKey(entry.path, fileKey))) return false;
  const bool written = WriteIgnoredAfterCrash(fileKey, entry.lastWriteTime, entry.path, reason);
  if (kind != CrashKind::kHung) return written;
  return fileKey.SetUInt32Value(kHung, 1) >= 0 && written;
}

void RemoveLoadingMarkersOf(uint32_t processID) {
  for (const LeftLoadingMarker& marker : ReadMarkersOfEndedProcesses(LoadingMarkerFolder()))
    if (marker.marker.processID == processID) RemoveLoadingMarkerFile(marker.file);
}

bool CacheSaysCrashedTheHost(const XKT::RegistryKey& fileKey) {
  uint32_t ignore = 0;
  uint64_t date = 0, crashDate = 0;
  return fileKey.GetUInt32Value(kCacheValueIgnore, ignore) >= 0 && ignore == 1 &&
         ReadDate(fileKey, kCacheValueDateLow, kCacheValueDateHigh, date) &&
         ReadDate(fileKey, kCrashDateLow, kCrashDateHigh, crashDate) && date == crashDate;
}

}  // namespace ML
