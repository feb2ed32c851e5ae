/*
 * Runs a plug-in scan from the command line: lists the module files, lets ML::Prescan decide about
 * them, and prints the decisions as text or JSON. Reports arrive through an observer that RunScan
 * sets for the duration of the prescan; they are copied into ScanReports, which puts them back in
 * the order of the files found. A guard around the same stretch lets an exit handler print what
 * was gathered if a plug-in ends the process. Options are applied first, the library is started
 * only once the roots have been checked, and results are printed after it is shut down.
 */
#include "ScanCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "Host/Settings.h"
#include "HostFolders.h"
#include "LoaderHost.h"
#include "ModuleFacts.h"
#include "ModuleFiles.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "PlugHarbor/PluginOutcomes.h"
#include "PluginCache.h"
#include "Posix/ComModuleFactory.h"
#include "Prescan.h"
#include "ScanLoader.h"
#include "XKT/Messaging.h"
#include "XKT/Registry.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using ML::PlugHarbor::PluginFileOutcome;
using ML::PlugHarbor::PluginFileReport;
using nlohmann::json;
using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// A host's cache is current from its second start on: the first start
// creates file keys without a version, which the next start clears. The
// scan's own cache starts current, as a cleared cache is, so that a second
// scan of unchanged files restores them from it. An existing cache is left
// to the loader, which clears it when it is stale.
void StartOwnCacheWhenMissing(const UTF16String& prefix) {
  XKT::RegistryKey cache;
  // Only a missing key leads to a new cache; success and every other result, a refused read
  // included, leave things as they are.
  if (cache.Open(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + ML::PluginCacheName(prefix),
                 XKT::RegistryAccess::kRead) != XKT::kRegistry_KeyNotFound)
    return;
  XKT::RegistryKey language;
  if (language.Create(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + ML::PluginCacheKeyPath(prefix)) >= 0)
    language.SetUInt32Value(u"Version", ML::kPluginCacheVersion);
}

std::string LoaderName(const kelpcore::utility::Guid& guid) {
  const std::string text = UTF16to8(guid.AsString());
  if (guid == kelpcore::utility::Guid(kScanLoaderGuid)) return text + " (plugharbor scan)";
  if (guid == kelpcore::utility::Guid(ML::CLSID_ComModuleFactory)) return text + " (COM modules)";
  return text;
}

// Rounds to three decimals: 1,234,567 ns become "1.235".
std::string Milliseconds(std::chrono::nanoseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(duration.count()) / 1e6);
  return text;
}

struct ScannedFile {
  std::string path;
  PluginFileReport report;
};

// The reports as the library hands them over, in the order the files were
// found (the reports of a prescan arrive as workers finish them).
class ScanReports {
 public:
  // emplace keeps the first entry, so a path found twice sorts at its earlier place.
  explicit ScanReports(const std::vector<std::string>& found) {
    mPositions.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) mPositions.emplace(found[i], i);
  }
  // The path is looked up before it is moved into mFiles. A file that was not among those found
  // gets a position past the found ones, in order of arrival: with 3 distinct files found, an
  // unknown one reported second gets 3 + 2 = 5, after positions 0 to 2.
  void Add(const PluginFileReport& report) {
    std::string path = UTF16to8(report.path);
    const auto known = mPositions.find(path);
    mFiles.push_back({std::move(path), report});
    mOrder.push_back(known == mPositions.end() ? mPositions.size() + mFiles.size() : known->second);
  }
  size_t Count() const { return mFiles.size(); }
  // In found order; with `slowest`, only that many of the slowest, slowest first.
  std::vector<const ScannedFile*> Sorted(std::optional<size_t> slowest) const {
    std::vector<size_t> indexes(mFiles.size());
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    std::stable_sort(indexes.begin(), indexes.end(), [this](size_t a, size_t b) { return mOrder[a] < mOrder[b]; });
    if (slowest) {
      // Being stable, this sort keeps files of equal duration in found order: durations 5, 9, 5
      // with a limit of 2 give the second file, then the first.
      std::stable_sort(indexes.begin(), indexes.end(), [this](size_t a, size_t b) {
        return mFiles[a].report.duration > mFiles[b].report.duration;
      });
      if (indexes.size() > *slowest) indexes.resize(*slowest);
    }
    // The pointers lead into mFiles and hold only until the next Add, which may move its elements.
    std::vector<const ScannedFile*> sorted;
    sorted.reserve(indexes.size());
    for (size_t index : indexes) sorted.push_back(&mFiles[index]);
    return sorted;
  }

 private:
  std::unordered_map<std::string, size_t> mPositions;
  std::vector<ScannedFile> mFiles;
  std::vector<size_t> mOrder;
};

// Tabs part the fields and a line feed ends the file's line, so paths, names and reasons go
// through EscapedText; a tab or line break inside one of them would otherwise split the line.
void AppendLine(const ScannedFile& file, std::string& text) {
  const PluginFileReport& report = file.report;
  text += EscapedText(file.path);
  text += '\t';
  text += ML::PlugHarbor::PluginFileOutcomeName(report.outcome);
  text += '\t';
  text += Milliseconds(report.duration);
  text += " ms";
  for (const kelpcore::utility::Guid& loader : report.loaders) text += "\tloader " + LoaderName(loader);
  for (const ML::PlugHarbor::MetaPluginEntryReport& entry : report.metaPlugins)
    text += "\tplug-in " + std::to_string(entry.index) + " " + KindCode(static_cast<int32_t>(entry.kind)) + " " +
            EscapedText(UTF16to8(entry.name)) + " / " + EscapedText(UTF16to8(entry.matchName));
  if (!report.reason.empty()) text += "\t" + EscapedText(UTF16to8(report.reason));
  text += '\n';
}

// Text goes in without EscapedText, because JSON has its own escaping. "loaders" is present even
// when empty, while "reason" and "metaPlugins" are then left out, so a reader of the document must
// expect their absence.
json Entry(const ScannedFile& file) {
  const PluginFileReport& report = file.report;
  json loaders = json::array();
  for (const kelpcore::utility::Guid& loader : report.loaders) loaders.push_back(LoaderName(loader));
  json entry = {{"file", file.path},
                {"outcome", ML::PlugHarbor::PluginFileOutcomeName(report.outcome)},
                {"milliseconds", static_cast<double>(report.duration.count()) / 1e6},
                {"loaders", std::move(loaders)}};
  if (!report.reason.empty()) entry["reason"] = UTF16to8(report.reason);
  if (!report.metaPlugins.empty()) {
    json plugins = json::array();
    for (const ML::PlugHarbor::MetaPluginEntryReport& plugin : report.metaPlugins)
      plugins.push_back({{"index", plugin.index},
                         {"kind", {{"value", plugin.kind}, {"code", KindCode(static_cast<int32_t>(plugin.kind))}}},
                         {"name", UTF16to8(plugin.name)},
                         {"matchName", UTF16to8(plugin.matchName)}});
    entry["metaPlugins"] = std::move(plugins);
  }
  return entry;
}

bool Fails(PluginFileOutcome outcome, bool strict) {
  switch (outcome) {
    case PluginFileOutcome::kFailed:
    case PluginFileOutcome::kCrashed:
    case PluginFileOutcome::kHung:
      return true;
    case PluginFileOutcome::kIgnored:
    case PluginFileOutcome::kNotLoaded:
      return strict;
    // Outcomes not named above count as success even under `strict`, and so would one added to the
    // enumeration later.
    default:
      return false;
  }
}

// Shows "[done/found] outcome file" as each file is decided.
class Progress {
 public:
  Progress(std::ostream& err, size_t found, bool terminal) : mErr(err), mFound(found), mTerminal(terminal) {}
  // Erases the last progress line, so that what follows on the terminal starts on an empty line.
  // Off a terminal, or when nothing was shown, it writes nothing.
  ~Progress() {
    if (mTerminal && mShown) mErr << "\r\x1b[K" << std::flush;
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Show(size_t done, const PluginFileReport& report) {
    mShown = true;
    const std::string path = UTF16to8(report.path);
    // Only the file name is shown: for "/a/b.so" rfind gives 2, and the text from 3 on is "b.so".
    // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    const std::string line = "[" + std::to_string(done) + "/" + std::to_string(mFound) + "] " +
                             ML::PlugHarbor::PluginFileOutcomeName(report.outcome) + " " +
                             EscapedText(path.substr(path.rfind('/') + 1));
    if (mTerminal)
      mErr << "\r\x1b[K" << line << std::flush;
    else
      mErr << line << "\n";
  }

 private:
  std::ostream& mErr;
  size_t mFound;
  bool mTerminal;
  bool mShown = false;
};

// A plug-in that calls exit() in the scan's own process (--jobs 0) ends the
// tool; what was found so far is printed, and the exit status says so.
struct RunningScan {
  pid_t process = 0;  // a worker forked from the tool runs the handler too, and must not act
  const ScanReports* reports = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::string commandName;
};
// An exit handler takes no arguments, so it reaches the running scan through this object; null
// `reports` means that no scan is running.
RunningScan gRunningScan;

// Once registered, this is called at normal exits too, and then returns at once because the
// guard's destructor has cleared gRunningScan. It prints all files reported so far, in found
// order.
void ReportScanEndedByPlugin() {
  if (gRunningScan.reports == nullptr || gRunningScan.process != getpid()) return;
  std::string text;
  for (const ScannedFile* file : gRunningScan.reports->Sorted(std::nullopt)) AppendLine(*file, text);
  *gRunningScan.out << text << std::flush;
  *gRunningScan.err << gRunningScan.commandName << ": a plug-in ended the scan after "
                    << gRunningScan.reports->Count() << " files\n"
                    << std::flush;
  // exit() is already under way and must not be called again, so _Exit ends the process with the
  // tool's own status in place of the plug-in's. It need not flush any stream, hence the explicit
  // flushes above.
  std::_Exit(kExitFailed);
}

class EndedByPluginGuard {
 public:
  EndedByPluginGuard(const ScanReports& reports, std::ostream& out, std::ostream& err, std::string commandName) {
    // The static makes the registration happen once per process, however many guards are made;
    // atexit calls a function once for each time it was registered.
    static const bool registered = std::atexit(ReportScanEndedByPlugin) == 0;
    static_cast<void>(registered);
    // Only addresses are stored, so the reports and both streams must outlive the guard.
    gRunningScan = {getpid(), &reports, &out, &err, std::move(commandName)};
  }
  ~EndedByPluginGuard() { gRunningScan = {}; }
  EndedByPluginGuard(const EndedByPluginGuard&) = delete;
  EndedByPluginGuard& operator=(const EndedByPluginGuard&) = delete;
};

// `roots` without a value stands for the host's own folders. `onlyNames` is filled only when a
// single file is scanned, and narrows its folder to that file. `found` is not handed to the
// prescan; it gives the reports their order and the progress its total.
struct ScanTarget {
  std::optional<std::vector<UTF16String>> roots;
  std::vector<UTF16String> onlyNames;
  std::vector<std::string> found;
};

std::string ApplyScanSettings(const ScanOptions& options) {
  if (options.jobs) {
    if (*options.jobs < 0) return "--jobs must be 0 or more";
    Host::SetSetting(Host::Setting::PrescanWorkers, std::to_string(*options.jobs));
  }
  if (options.timeout) {
    // Negating the comparison refuses NaN along with 0 and negative numbers, since NaN > 0 is
    // false; "<= 0" would let it through.
    if (!(*options.timeout > 0)) return "--timeout must be more than 0 seconds";
    char text[32];
    std::snprintf(text, sizeof text, "%g", *options.timeout);
    Host::SetSetting(Host::Setting::PrescanTimeout, text);
  }
  return {};
}

}  // namespace

// CLI11 keeps references to the fields of `options` and fills them while parsing, so `options`
// must live as long as the command is used.
CLI::App* AddScanCommand(CLI::App& tool, ScanOptions& options) {
  CLI::App* command = tool.add_subcommand(
      "scan", "Prescan the host's plug-in folders in worker processes and show what was decided per file");
  AddHostOptions(*command, options.host);
  command->add_option("--prefix", options.prefix,
                      "name prefix of the scan's own plug-in cache and log (default: " +
                          std::string(kToolNamePrefix) + ")")
      ->type_name("NAME");
  command->add_option("--jobs,-j", options.jobs,
                      "worker processes (default: the host setting PLUGHARBOR_PRESCAN_WORKERS, the number of "
                      "cores, at most 8; 0 loads in the tool's own process)")
      ->type_name("N");
  command->add_option("--timeout", options.timeout,
                      "seconds a worker may spend on one file before it is killed and the file set to Ignore "
                      "(default: PLUGHARBOR_PRESCAN_TIMEOUT, 30)")
      ->type_name("S");
  command->add_option("--slowest", options.slowest, "show only the N files that took longest, slowest first")
      ->type_name("N");
  command->add_flag("--strict", options.strict, "fail also when a file was ignored or not loaded");
  command->add_flag("--json", options.json, "print one JSON document");
  command->add_flag("--progress", options.progress, "show progress on standard error even when it is no terminal");
  command->add_option("ROOT", options.roots,
                      "plug-in roots to scan one after the other, or one module file (default: all of the "
                      "host's folders)");
  command->footer(
      "Starts the library, registers a loader that takes every module whose property list reads,\n"
      "and prescans as a host does before its start: every file the cache does not restore is\n"
      "loaded in a worker process, so a plug-in that crashes or hangs costs only its worker. A\n"
      "second scan restores unchanged files from the scan's cache. It never uses a host's cache:\n"
      "the cache and the log are named with the scan's prefix (the log lies in the host's\n"
      "documents folder).\n"
      "\n"
      "Each line: path, then from the cache, from disk, ignored, crashed, hung, failed,\n"
      "blacklisted or not loaded, the time the file took, the loaders that took it, the plug-ins\n"
      "a meta-plug-in described, and why a file was not loaded. Control characters in names are\n"
      "escaped (\\n, \\t, \\xNN).\n"
      "Exit status: 0; 1 when a file failed, crashed or hung (--strict: or was ignored or not\n"
      "loaded), the cache or the log could not be written, the scan stopped, a plug-in ended it,\n"
      "a ROOT is no folder or file, or there is nothing to scan; 2 for a usage error.");
  return command;
}

int RunScan(const CLI::App& command, const ScanOptions& options, std::ostream& out, std::ostream& err,
            bool errIsTerminal) {
  if (std::string problem = ApplyHostOptions(options.host); !problem.empty())
    return UsageError(err, command, problem);
  if (std::string problem = ApplyScanSettings(options); !problem.empty()) return UsageError(err, command, problem);
  // Asked after the host options are applied and before StartOwnCacheWhenMissing, so a refusal
  // touches no cache.
  if (ML::IsHeadlessHost())
    return UsageError(err, command,
                      "the headless host (application type 5, headless) names its plug-in cache without a "
                      "prefix, so a scan would use the host's own cache; run it as another application type");

  ScanTarget target;
  // A single file is scanned as its folder plus a name filter. With the current folder /w,
  // "p/a.so" gives the root "/w/p", the only name "a.so" and the found path "/w/p/a.so". The path
  // is made absolute first because a bare "a.so" has an empty parent path.
  if (options.roots.size() == 1 && std::filesystem::is_regular_file(options.roots[0])) {
    const std::filesystem::path file = std::filesystem::absolute(options.roots[0]);
    target.roots = std::vector<UTF16String>{UTF8to16(file.parent_path().string())};
    target.onlyNames = {UTF8to16(file.filename().string())};
    target.found = {file.string()};
  } else {
    for (const std::string& root : options.roots) {
      if (IsFolder(root)) continue;
      if (std::filesystem::is_regular_file(root))
        return UsageError(err, command, root + ": a file is scanned alone; name it as the only ROOT");
      return CommandFailed(err, command, root + ": no such folder");
    }
    if (!options.roots.empty()) {
      target.roots = std::vector<UTF16String>();
      for (const std::string& root : options.roots) target.roots->push_back(UTF8to16(root));
    }
    for (const ScanFolder& folder : ScanFoldersOf(options.roots)) {
      std::vector<std::string> files = ModuleFilesIn(folder.path, folder.vst);
      target.found.insert(target.found.end(), std::make_move_iterator(files.begin()),
                          std::make_move_iterator(files.end()));
    }
    // Nothing to scan: which folders a host would use, and why each holds
    // nothing.
    if (options.roots.empty() && target.found.empty())
      return CommandFailed(err, command, HostFoldersText(DescribeHostFolders()));
  }

  const UTF16String prefix = UTF8to16(options.prefix);
  StartOwnCacheWhenMissing(prefix);
  ML::PlugHarbor::Initialize();
  ML::RegisterPluginModuleFactory(kelpcore::utility::Guid(kScanLoaderGuid), MakeScanLoader());
  ScanReports reports(target.found);
  std::string failure;
  int32_t result = 0;
  {
    // This block bounds the helpers' lives: at its end the guard goes first, then the progress,
    // which clears its line before any result is printed. `reports` stays outside, as it is read
    // after the shutdown.
    std::optional<Progress> progress;
    if (errIsTerminal || options.progress) progress.emplace(err, target.found.size(), errIsTerminal);
    ML::PlugHarbor::SetPluginFileObserver([&](const PluginFileReport& report) {
      reports.Add(report);
      if (progress) progress->Show(reports.Count(), report);
    });
    const EndedByPluginGuard guard(reports, out, err, CommandName(command));
    try {
      result = ML::Prescan({prefix, target.roots, {}, target.onlyNames});
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // The observer refers to `progress` by reference and so is removed while that still exists.
    // Catching std::exception above lets a failed prescan reach this line too.
    ML::PlugHarbor::SetPluginFileObserver({});
  }
  XKT::StationUtils::FlushPostedMessagesOnUIThread();
  ML::PlugHarbor::Shutdown();

  const std::string logPath = UTF16to8(ML::PrescanLogPath(prefix));
  const std::vector<const ScannedFile*> files = reports.Sorted(options.slowest);
  bool anyFails = false;
  bool cacheRefused = false;
  // The exit status is judged over all reports, not over the shortened `files`: with --slowest 1,
  // a quick crash that is not printed still makes the command fail.
  for (const ScannedFile* file : reports.Sorted(std::nullopt)) {
    anyFails |= Fails(file->report.outcome, options.strict);
    cacheRefused |= file->report.cacheRefused;
  }
  // Results are printed ahead of the checks below, so a scan that stopped early still shows the
  // files it decided.
  if (options.json) {
    json entries = json::array();
    for (const ScannedFile* file : files) entries.push_back(Entry(*file));
    json document = {{"prefix", options.prefix}, {"log", logPath}, {"files", std::move(entries)}};
    if (!failure.empty()) document["error"] = failure;
    PrintJson(out, document);
  } else {
    std::string text;
    for (const ScannedFile* file : files) AppendLine(*file, text);
    text += "Log:\t" + EscapedText(logPath) + "\n";
    out << text;
  }
  // The first reason that applies wins, and troubles of the scan as a whole come before the
  // outcomes of single files. `result` is still 0 when Prescan threw, so only `failure` tells of
  // that case.
  if (!failure.empty()) return CommandFailed(err, command, "the scan stopped: " + failure);
  if (result == ML::PlugHarbor::kPrescanNotAllDecided)
    return CommandFailed(err, command, "no worker process could be started for the files left");
  if (result == ML::PlugHarbor::kPrescanLogNotWritten)
    return CommandFailed(err, command, "the log could not be written: " + logPath);
  if (result == ML::PlugHarbor::kPrescanCacheNotWritten || cacheRefused)
    return CommandFailed(err, command, "the plug-in cache could not be written; what was learnt is not kept");
  return anyFails ? kExitFailed : kExitSuccess;
}

}  // namespace plugharbor_tool
