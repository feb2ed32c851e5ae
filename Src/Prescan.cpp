// The prescan: the files a LoadAllPlugins would load from disk, decided
// ahead of it in worker processes, so that a plug-in that crashes or hangs
// costs a worker, not the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "Host/PrivateFolders.h"
#include "Host/Settings.h"
#include "LoadPluginFile.h"
#include "LoadPluginFiles.h"
#include "LoaderHost.h"
#include "LoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "PluginCache.h"
#include "PluginBlacklist.h"
#include "PluginFileLists.h"
#include "PluginFileReports.h"
#include "PluginLoaderLog.h"
#include "Posix/PrescanWorkers.h"
#include "Prescan.h"
#include "SearchRoots.h"
#include "XKT/PathUtils.h"
#include "XKT/Registry.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kLoadingLogName[] = u"Plugin Loading.log";
constexpr char16_t kPrescanLogName[] = u"Plugin Prescan.log";
constexpr char kHeader[] = "-------- Plugin Prescan Log ------------\n\n";
// More workers than this only contend for the store.
constexpr long kMaxWorkers = 64;

// The prescan's own log, beside the loading log: the root lines as the
// scan writes them, then each file's block, whole, as it is decided. A write
// that fails (a full disk) ends the log, so that no later block follows a
// lost one.
class PrescanLogFile final : public PluginLoaderLogSink {
 public:
  // Opened as the loading log is: its folders the user's alone, no link
  // followed, only a regular file (a FIFO in its place neither blocks nor
  // is written).
  explicit PrescanLogFile(const std::string& path) : mPath(path) {
    mFailure = Host::CreatePrivateFolders(std::filesystem::path(path).parent_path().string());
    if (mFailure.empty()) {
      do {
        mFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
      } while (mFd < 0 && errno == EINTR);
      struct stat info;
      if (mFd < 0)
        mFailure = std::strerror(errno);
      else if (fstat(mFd, &info) != 0 || !S_ISREG(info.st_mode))
        mFailure = "not a regular file";
      else if (ftruncate(mFd, 0) != 0)
        mFailure = std::strerror(errno);
    }
    if (!mFailure.empty()) {
      if (mFd >= 0) ::close(mFd);
      mFd = -1;
      kelpcore::debug::Trace("PlugHarbor: plug-in prescan log not written to " + path + ": " + mFailure + "\n");
      return;
    }
    Write(kHeader);
  }
  ~PrescanLogFile() {
    if (mFd >= 0) ::close(mFd);
  }
  PrescanLogFile(const PrescanLogFile&) = delete;
  PrescanLogFile& operator=(const PrescanLogFile&) = delete;

  void Write(std::string_view bytes) override {
    while (!bytes.empty() && mFd >= 0) {
      const ssize_t written = ::write(mFd, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        mFailure = written < 0 ? std::strerror(errno) : "nothing was written";
        kelpcore::debug::Trace("PlugHarbor: plug-in prescan log " + mPath + " ends early: " + mFailure + "\n");
        ::close(mFd);
        mFd = -1;
      }
    }
  }

  bool Failed() const { return !mFailure.empty(); }

 private:
  std::string mPath;
  int mFd = -1;
  std::string mFailure;
};

// The workers' blocks go to the log, their reports to the host's observer.
class PrescanOutput final : public prescan::PrescanSink {
 public:
  explicit PrescanOutput(PrescanLogFile& log) : mLog(log) {}
  void WriteBlock(std::string_view block) override { mLog.Write(block); }
  void Report(const PluginFileReport& report) override {
    mCacheRefused |= report.cacheRefused;
    ReportPluginFile(report);
  }
  bool CacheRefused() const { return mCacheRefused; }

 private:
  PrescanLogFile& mLog;
  bool mCacheRefused = false;
};

// A cache that a clearing left without a version would be cleared again by
// the next root and by the load's first root, taking the prescan's work with
// it; a version is written at once instead. False when the store refused it.
bool KeepCacheVersionCurrent() {
  return GetPluginCacheVersion() == kPluginCacheVersion || SetPluginCacheVersionCurrent(PluginLoaderLogNamePrefix());
}

// The files of every root and of the VST folder, in load order, as
// LoadAllPlugins would find them; the blacklists grow in a copy, as they
// would during the load, without touching the process-wide one.
std::vector<PluginFileEntry> FindFiles(const PrescanRequest& request, bool& cacheRefused) {
  std::vector<PluginFileEntry> files;
  std::vector<UTF16String> blacklist = PluginBlacklist();
  bool versionKept = false;
  const auto scanRoot = [&](const UTF16String& root) {
    RootFiles found = CollectRootFiles(root, request.loadLastNames, request.onlyNames, blacklist);
    // Once the first root's scan has cleared a cache of another version: the
    // version written then keeps the later roots' scans from clearing it.
    if (!std::exchange(versionKept, true) && !KeepCacheVersionCurrent()) cacheRefused = true;
    ReportBlacklistedFiles(found.blacklisted, true);
    std::move(found.list.files.begin(), found.list.files.end(), std::back_inserter(files));
  };
  if (request.roots) {
    for (const UTF16String& root : *request.roots) scanRoot(root);
    return files;
  }
  const std::vector<UTF16String>& onlyNames = request.onlyNames;
  PlugHarbor::ForEachPluginSearchRoot(scanRoot);
  if (PlugHarbor::TakesVSTPlugins())
    if (std::optional<PluginFileList> vst = CollectVSTFiles(onlyNames))
      std::move(vst->files.begin(), vst->files.end(), std::back_inserter(files));
  return files;
}

// Drops the files that the cache restores or ignores without opening them,
// telling the observer of each. Meta-plug-ins are never cached.
std::vector<PluginFileEntry> FilesToDecide(std::vector<PluginFileEntry> files) {
  const XKT::RegistrySnapshot snapshot(XKT::kRegistryRoot_User);
  XKT::RegistryKey language;
  if (language.Open(XKT::kRegistryRoot_User, PluginCacheLanguageKeyPath(), XKT::RegistryAccess::kRead) != 0)
    return files;
  // Nearly every file's key is read, in about the order the keys were made.
  language.ReadSubtree();
  std::erase_if(files, [&](const PluginFileEntry& entry) {
    if (XKT::PathUtils::GetExtensionPartView(entry.path) == u".mvrp") return false;
    std::optional<PluginFileReport> cached = CachedPluginFileReport(language, entry);
    if (!cached) return false;
    cached->prescan = true;
    ReportPluginFile(*cached);
    return true;
  });
  return files;
}

prescan::WorkerSettings ReadWorkerSettings() {
  prescan::WorkerSettings settings;
  settings.workers = static_cast<int>(std::clamp(Host::GetIntSetting(Host::Setting::PrescanWorkers, 1), 0L, kMaxWorkers));
  const std::string timeout = Host::GetSetting(Host::Setting::PrescanTimeout);
  double seconds = 30;
  const auto [end, error] = std::from_chars(timeout.data(), timeout.data() + timeout.size(), seconds);
  if (error != std::errc() || end != timeout.data() + timeout.size() || !(seconds > 0) || !std::isfinite(seconds))
    seconds = 30;
  settings.timeout = std::chrono::milliseconds(static_cast<long long>(std::min(seconds, 86400.0 * 365) * 1000));
  if (settings.timeout.count() == 0) settings.timeout = std::chrono::milliseconds(1);
  return settings;
}

// The decisions in the calling process, one after the other. False when
// they learnt something whose cache writes are kept in memory: the store
// refused them (in a batch a write succeeds in memory, so only the store's
// state after the last commit tells), as a worker tells of its own.
bool DecideHere(const std::vector<PluginFileEntry>& files, PrescanOutput& output) {
  PluginFilesLoad load;
  std::vector<UTF16String> notLoaded;
  for (const PluginFileEntry& entry : files) {
    PluginFileReport report = load.LoadFile(entry, notLoaded);
    report.prescan = true;
    output.Report(report);
  }
  load.Finish();
  XKT::RegistryMemoryReport inMemory;
  return files.empty() || IsHeadlessHost() || !XKT::RegistryWritesKeptInMemory(XKT::kRegistryRoot_User, inMemory);
}

// Restores the name prefix of the host's last ResetPluginLoaderLog.
class NamePrefixScope {
 public:
  explicit NamePrefixScope(const UTF16String& prefix) : mPrevious(PluginLoaderLogNamePrefix()) {
    SetPluginLoaderLogNamePrefix(prefix);
  }
  ~NamePrefixScope() { SetPluginLoaderLogNamePrefix(mPrevious); }
  NamePrefixScope(const NamePrefixScope&) = delete;
  NamePrefixScope& operator=(const NamePrefixScope&) = delete;

 private:
  UTF16String mPrevious;
};

}  // namespace

UTF16String PrescanLogPath(const UTF16String& namePrefix) {
  UTF16String path = PluginLoaderLogPath(namePrefix);
  const std::u16string_view loading = kLoadingLogName;
  if (std::u16string_view(path).ends_with(loading)) path.resize(path.size() - loading.size());
  return path + kPrescanLogName;
}

int32_t Prescan(const PrescanRequest& request) {
  const NamePrefixScope prefix(request.namePrefix);
  const Host::SettingsHold settings;
  PrescanLogFile log(kelpcore::utility::UTF16to8(PrescanLogPath(request.namePrefix)));
  PrescanOutput output(log);
  const prescan::WorkerSettings workers = ReadWorkerSettings();

  bool cacheRefused = false;
  std::vector<PluginFileEntry> files;
  {
    const PluginLoaderLogRedirect redirect(log);
    files = FilesToDecide(FindFiles(request, cacheRefused));
    if (workers.workers == 0 && !DecideHere(files, output)) cacheRefused = true;
  }
  int32_t result = 0;
  if (workers.workers > 0) result = prescan::RunPrescanWorkers(files, workers, output);
  if (result < 0) return PlugHarbor::kPrescanNotAllDecided;
  if (log.Failed()) return PlugHarbor::kPrescanLogNotWritten;
  if (cacheRefused || output.CacheRefused()) return PlugHarbor::kPrescanCacheNotWritten;
  return 0;
}

namespace PlugHarbor {

int32_t PrescanPlugins(const UTF16String& namePrefix, const std::vector<UTF16String>& loadLastNames,
                       const std::vector<UTF16String>& onlyNames) {
  return Prescan({namePrefix, std::nullopt, loadLastNames, onlyNames});
}

}  // namespace PlugHarbor
}  // namespace ML
