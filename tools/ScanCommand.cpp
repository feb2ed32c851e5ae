#include "ScanCommand.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "LoaderHost.h"
#include "ModuleFiles.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "PluginCache.h"
#include "PluginLoaderLog.h"
#include "ScanLoader.h"
#include "ScanSummary.h"
#include "XKT/Exception.h"
#include "XKT/Messaging.h"
#include "XKT/Registry.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// Shows "[done/found] status text" for each status text the loader posts to
// the start-up screen's station; delivered on the thread that flushes.
class ProgressDisplay {
 public:
  ProgressDisplay(std::ostream& err, size_t found, bool terminal) : mErr(err), mFound(found), mTerminal(terminal) {
    XKT::StationRegistry::RegisterStation(XKT::kStation_AboutDialog);
    mListener = XKT::StationRegistry::AddListener(XKT::kStation_AboutDialog, [this](const XKT::Message& message) {
      if (message.GetMessageID() != XKT::SetStatusTextMessage::MessageID()) return;
      Show(static_cast<const XKT::SetStatusTextMessage&>(message).GetText());
    });
  }
  ~ProgressDisplay() {
    XKT::StationRegistry::RemoveListener(mListener);
    if (mTerminal && mShown) mErr << "\r\x1b[K" << std::flush;
  }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

 private:
  void Show(const UTF16String& text) {
    ++mDone;
    mShown = true;
    const std::string line = "[" + std::to_string(mDone) + "/" + std::to_string(mFound) + "] " + UTF16to8(text);
    if (mTerminal)
      mErr << "\r\x1b[K" << line << std::flush;
    else
      mErr << line << "\n";
  }

  std::ostream& mErr;
  size_t mFound;
  bool mTerminal;
  size_t mDone = 0;
  bool mShown = false;
  XKT::ListenerID mListener = 0;
};

// Runs `load` on a thread of its own while this thread, as the host's user
// interface thread does, delivers the posted messages. Returns the text of
// an exception that ended the load, or empty.
std::string LoadWhileDeliveringMessages(const std::function<void()>& load) {
  std::mutex mutex;
  std::condition_variable finishedChanged;
  bool finished = false;
  std::string failure;
  std::thread loader([&] {
    std::string problem;
    try {
      load();
    } catch (const std::exception& e) {
      problem = e.what();
    }
    std::lock_guard lock(mutex);
    failure = std::move(problem);
    finished = true;
    finishedChanged.notify_one();
  });
  for (std::unique_lock lock(mutex); !finished;) {
    lock.unlock();
    XKT::StationUtils::FlushPostedMessagesOnUIThread();
    lock.lock();
    finishedChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; });
  }
  loader.join();
  XKT::StationUtils::FlushPostedMessagesOnUIThread();
  return failure;
}

// A host's cache is current from its second start on: the first start
// creates file keys without a version, which the next start clears. The
// scan's own cache starts current, as a cleared cache is, so that a second
// scan of unchanged files restores them from it. An existing cache is left
// to the loader, which clears it when it is stale.
void StartOwnCacheWhenMissing(const UTF16String& prefix) {
  XKT::RegistryKey cache;
  if (cache.Open(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + ML::PluginCacheName(prefix),
                 XKT::RegistryAccess::kRead) != XKT::kRegistry_KeyNotFound)
    return;
  XKT::RegistryKey language;
  if (language.Create(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + ML::PluginCacheKeyPath(prefix)) >= 0)
    language.SetUInt32Value(u"Version", ML::kPluginCacheVersion);
}

std::string ReadFile(const UTF16String& path) {
  std::ifstream file(UTF16to8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Line(const ScannedFile& file) {
  std::string line = file.path + "\t" + file.outcome;
  for (const std::string& loader : file.loaders) line += "\tloader " + loader;
  if (!file.detail.empty()) line += "\t" + file.detail;
  return line + "\n";
}

json Document(const std::vector<ScannedFile>& files, const std::string& logPath, const std::string& prefix) {
  json entries = json::array();
  for (const ScannedFile& file : files) {
    json entry = {{"file", file.path}, {"outcome", file.outcome}, {"loaders", file.loaders}};
    if (!file.detail.empty()) entry["detail"] = file.detail;
    entries.push_back(std::move(entry));
  }
  return {{"prefix", prefix}, {"log", logPath}, {"files", std::move(entries)}};
}

}  // namespace

CLI::App* AddScanCommand(CLI::App& tool, ScanOptions& options) {
  CLI::App* command = tool.add_subcommand(
      "scan", "Run the library's plug-in loading over the host's folders and show what it decided per file");
  AddHostOptions(*command, options.host);
  command->add_option("--prefix", options.prefix,
                      "name prefix of the scan's own plug-in cache and loading log (default: " +
                          std::string(kToolNamePrefix) + ")")
      ->type_name("NAME");
  command->add_flag("--json", options.json, "print one JSON document");
  command->add_flag("--progress", options.progress, "show progress on standard error even when it is no terminal");
  command->add_option("ROOT", options.roots,
                      "plug-in roots to load one after the other (default: all of the host's folders)");
  command->footer(
      "Starts the library, registers a loader that takes every module whose property list reads,\n"
      "and loads: all plug-ins as a host's start does, or each ROOT as the host loads a root. A\n"
      "second scan restores unchanged files from the scan's cache. It never uses a host's cache:\n"
      "the cache and the log are named with the scan's prefix (the log lies in the host's\n"
      "documents folder).\n"
      "\n"
      "Each line: path, then from the cache, from disk, ignored, crashed (it took a host down while\n"
      "it loaded, so it is ignored until it changes), not loaded, failed, blacklisted or\n"
      "meta-plug-in, the loaders that took it, and for a file not loaded the log's reason.\n"
      "Exit status: 0, 1 when the load stopped with an error or a ROOT is no folder, 2 for a\n"
      "usage error.");
  return command;
}

int RunScan(const CLI::App& command, const ScanOptions& options, std::ostream& out, std::ostream& err,
            bool errIsTerminal) {
  if (std::string problem = ApplyHostOptions(options.host); !problem.empty())
    return UsageError(err, command, problem);
  if (ML::IsHeadlessHost())
    return UsageError(err, command,
                      "the headless host (application type 5, headless) names its plug-in cache without a "
                      "prefix, so a scan would use the host's own cache; run it as another application type");
  for (const std::string& root : options.roots)
    if (!IsFolder(root)) return CommandFailed(err, command, root + ": no such folder");

  std::vector<std::string> found;
  for (const ScanFolder& folder : ScanFoldersOf(options.roots)) {
    std::vector<std::string> files = ModuleFilesIn(folder.path, folder.vst);
    found.insert(found.end(), files.begin(), files.end());
  }

  const UTF16String prefix = UTF8to16(options.prefix);
  StartOwnCacheWhenMissing(prefix);
  ML::PlugHarbor::Initialize();
  ML::RegisterPluginModuleFactory(kelpcore::utility::Guid(kScanLoaderGuid), MakeScanLoader());
  std::string failure;
  {
    std::optional<ProgressDisplay> progress;
    if (errIsTerminal || options.progress) progress.emplace(err, found.size(), errIsTerminal);
    failure = LoadWhileDeliveringMessages([&] {
      std::vector<UTF16String> notLoaded;
      if (options.roots.empty()) {
        ML::PlugHarbor::LoadAllPlugins(notLoaded, prefix, {}, {});
        return;
      }
      ML::ResetPluginLoaderLog(prefix);
      for (const std::string& root : options.roots) ML::LoadPlugins(notLoaded, UTF8to16(root), {}, {});
    });
  }
  ML::ClosePluginLoaderLog();
  ML::PlugHarbor::Shutdown();

  // The file this scan wrote: a numbered one when another scan of the same
  // prefix was writing the usual one.
  const UTF16String written = ML::PluginLoaderLogFilePath();
  const UTF16String logPath = written.empty() ? ML::PluginLoaderLogPath(prefix) : written;
  const std::u16string cacheKey = XKT::GetRegistryBaseKey() + ML::PluginCacheKeyPath(prefix);
  const std::vector<ScannedFile> files = SummarizeScan(found, ReadFile(logPath), cacheKey);
  if (options.json) {
    json document = Document(files, UTF16to8(logPath), options.prefix);
    if (!failure.empty()) document["error"] = failure;
    PrintJson(out, document);
  } else {
    std::string text;
    for (const ScannedFile& file : files) text += Line(file);
    text += "Log:\t" + UTF16to8(logPath) + "\n";
    out << text;
  }
  if (failure.empty()) return kExitSuccess;
  return CommandFailed(err, command, "the load stopped: " + failure);
}

}  // namespace plugharbor_tool
