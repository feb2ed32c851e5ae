/*
 * Carries out "list": finds the module files in the given paths or the host's own folders and
 * shows one line or JSON object for each. RunList walks the folders and passes each file to a
 * Listing, which reads it, checks whether a start would hand it to the dynamic loader, and stores
 * the result through AppendLine or Entry. Nothing reaches `out` until all folders are done.
 * Problems with folders go to `err` along the way, and when the host's folders yield no file a
 * final message explains each of them.
 */
#include "ListCommand.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "HostFolders.h"
#include "ListChecks.h"
#include "ListReport.h"
#include "ModuleFacts.h"
#include "ModuleFiles.h"
#include "ModuleReport.h"
#include "XKT/ModuleFileCheck.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using kelpcore::utility::UTF16to8;

// One file with the two independent findings about it: what its resources say, and whether it
// would get as far as the dynamic loader.
struct ListedFile {
  std::string path;
  std::string folder;  // empty for a file given by itself
  ModuleReport report;
  // What the check before the dynamic loader finds: empty when a start
  // would hand the file to it.
  std::string notLoadable;
};

// An empty result stands for "loadable", so the status column and the JSON both depend on a
// refused file having a reason text.
std::string NotLoadableBecause(const std::string& path) {
  const XKT::ModuleFileFinding finding = XKT::CheckModuleFile(path);
  return finding.Loadable() ? std::string() : finding.reason;
}

// Puts "; " between the parts only: two parts "a" and "b" give "a; b", and no parts give an empty
// string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// Warnings take the place of the hint about --run-meta, since the status is a single column.
std::string MetaPluginStatus(const MetaPluginFacts& facts) {
  if (!facts.warnings.empty()) return "meta-plug-in; warning: " + Joined(facts.warnings);
  return "meta-plug-in: its plug-ins appear only when its code runs (plugharbor inspect --run-meta runs it)";
}

// Adds one line of five columns separated by tabs. A file without a readable list keeps its place
// with "-" for kind, name and match name, so the status is the fifth column in every case.
void AppendLine(const ListedFile& file, std::string& text) {
  const ModuleReport& report = file.report;
  // Takes views, so temporaries such as a converted name are fine as arguments: they live until
  // the call ends, and the text has been copied by then.
  const auto line = [&text](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) text += part;
    text += '\n';
  };
  // Tested before HasList, so that a meta-plug-in is shown as one and not as a file whose list is
  // missing.
  if (report.IsReadableMetaPlugin()) return line({file.path, "\t-\t-\t-\t", MetaPluginStatus(DescribeMetaPlugin(report))});
  if (!report.HasList()) return line({file.path, "\t-\t-\t-\t", report.failure});
  const ML::PiPL& pipl = *report.pipl;
  const std::vector<std::string> defects = ListDefects(pipl, report.listBytes);
  // The list's own defects first; a list with none is "ok" only when a
  // start would also hand the file to the dynamic loader.
  const std::string status = !defects.empty()            ? "warning: " + Joined(defects)
                             : !file.notLoadable.empty() ? "not loadable: " + file.notLoadable
                                                         : std::string("ok");
  line({file.path, "\t", KindCode(pipl.GetKind()), "\t", UTF16to8(pipl.GetName()), "\t",
        UTF16to8(pipl.GetMatchName().ToString()), "\t", status});
}

// Each object starts with the same four keys; what follows depends on whether the file is a
// meta-plug-in, has no readable list or has one. "listReads" and "loadable" are separate answers:
// a list may read well in a file that a start would refuse.
json Entry(const ListedFile& file) {
  const ModuleReport& report = file.report;
  json entry = {{"file", file.path},
                {"folder", file.folder.empty() ? json(nullptr) : json(file.folder)},
                {"listReads", report.HasList()},
                {"loadable", file.notLoadable.empty()}};
  if (!file.notLoadable.empty()) entry["notLoadable"] = file.notLoadable;
  if (report.IsReadableMetaPlugin()) {
    const MetaPluginFacts facts = DescribeMetaPlugin(report);
    entry["metaPlugin"] = true;
    entry["entryPoint"] = EntryPointJson(kMetaPluginEntryPoint, facts.entryPointExport);
    entry["warnings"] = facts.warnings;
    return entry;
  }
  if (!report.HasList()) {
    entry["error"] = report.failure;
    return entry;
  }
  const ML::PiPL& pipl = *report.pipl;
  entry["readFrom"] = UTF16to8(report.sourcePath);
  entry["kind"] = {{"value", pipl.GetKind()}, {"code", KindCode(pipl.GetKind())}};
  entry["name"] = UTF16to8(pipl.GetName());
  entry["matchName"] = UTF16to8(pipl.GetMatchName().ToString());
  // Only the defects that keep the host from using the list, as in the text form; the results of
  // ListMistakes are not included.
  entry["warnings"] = ListDefects(pipl, report.listBytes);
  return entry;
}

// Collects the lines or entries, and counts the files.
class Listing {
 public:
  explicit Listing(bool json) : mJson(json) {}

  // Counts every file handed in, including one whose list does not read, so Count() tells how many
  // files were found and not how many are usable.
  void Add(const std::string& path, const std::string& folder) {
    ListedFile file{path, folder, ReadModule(path), NotLoadableBecause(path)};
    if (mJson)
      mEntries.push_back(Entry(file));
    else
      AppendLine(file, mText);
    ++mCount;
  }
  size_t Count() const { return mCount; }
  // An empty listing still prints an array with --json, but nothing at all as text.
  void Print(std::ostream& out) const {
    if (mJson)
      PrintJson(out, mEntries);
    else
      out << mText;
  }

 private:
  // Fixed for the life of the listing, so only one of mEntries and mText is ever filled.
  bool mJson;
  json mEntries = json::array();
  std::string mText;
  size_t mCount = 0;
};

}  // namespace

// The fields of `options` are bound by reference and must outlive the parsing. PATH is optional:
// an empty list of paths is what makes RunList turn to the host's folders.
CLI::App* AddListCommand(CLI::App& tool, ListOptions& options) {
  CLI::App* command =
      tool.add_subcommand("list", "List every plug-in module file a host's start would find");
  AddHostOptions(*command, options.host);
  command->add_flag("--json", options.json, "print one JSON array of the files");
  command->add_option("PATH", options.paths,
                      "plug-in folders to scan as the host scans a root, or module files (default: the "
                      "host's plug-in folders and the VST folder)");
  command->footer(
      "Finds the files as the host's scan does (extensions .mvrp, .mvr, .dll, .tzx, .q7f in this\n"
      "order, any case, sub-folders depth first, folders beginning with \".\" left out; only .dll\n"
      "in the VST folder) and reads each one's property list without loading it. Blacklists are\n"
      "not applied. Each line: path, kind, name, match name, then \"ok\", \"warning: ...\" when the\n"
      "host cannot use the list as it stands (kind 0, records past its end), \"meta-plug-in: ...\"\n"
      "(its plug-ins appear only when its code runs: see inspect --run-meta), \"not loadable: ...\"\n"
      "when a start would not hand the file to the dynamic loader, or why the list does not read,\n"
      "separated by tabs. When the host's folders hold no module file, standard error names\n"
      "each folder the host would look in and why it holds none.\n"
      "\n"
      "Exit status: 0, 1 when a path given (or a folder the host settings name) does not exist, 2 for a\n"
      "usage error.");
  return command;
}

int RunList(const CLI::App& command, const ListOptions& options, std::ostream& out, std::ostream& err) {
  // Has to come before the folders are worked out, because the settings can decide where they are.
  if (std::string problem = ApplyHostOptions(options.host); !problem.empty())
    return UsageError(err, command, problem);

  int status = kExitSuccess;
  Listing listing(options.json);
  for (const ScanFolder& folder : ScanFoldersOf(options.paths)) {
    // With no paths given, each entry should be a folder, so anything else is an error. A given
    // path may also be a file, which is listed without a folder; only a path that does not exist
    // fails. The loop goes on in each case.
    if (!IsFolder(folder.path)) {
      if (options.paths.empty())
        status = CommandFailed(err, command, folder.path + ": no such folder");
      else if (XKT::PathUtils::ExistsOnDisk(kelpcore::utility::UTF8to16(folder.path)))
        listing.Add(folder.path, {});
      else
        status = CommandFailed(err, command, folder.path + ": no such file or folder");
      continue;
    }
    // Comparing the count before and after shows whether this folder added anything. The message
    // is only for folders the user named and leaves the exit status alone; the host's own folders
    // are explained together at the end.
    const size_t before = listing.Count();
    for (const std::string& path : ModuleFilesIn(folder.path, folder.vst)) listing.Add(path, folder.path);
    if (!options.paths.empty() && listing.Count() == before)
      err << CommandName(command) << ": " << folder.path << ": no module files in this folder\n";
  }
  listing.Print(out);
  // Reached only when all of the host's folders together gave no file, which is what the "holds no
  // module files" state in HostFolders.cpp relies on.
  if (options.paths.empty() && listing.Count() == 0)
    err << CommandName(command) << ": " << HostFoldersText(DescribeHostFolders());
  return status;
}

}  // namespace plugharbor_tool
