/*
 * Scans the folders given, or the default ones when none are, and turns each module file found
 * into one tab-separated line or one JSON object. Host options come first, since they affect which
 * resource file is read and how narrow texts are decoded. Rows are collected and written together
 * at the end, while messages about folders go to the error stream at once. A file whose list does
 * not read is an ordinary row and leaves the exit status alone.
 */
#include "ListCommand.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ModuleFacts.h"
#include "ModuleFiles.h"
#include "ModuleReport.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using kelpcore::utility::UTF16to8;

// One row of the result. The folder is the scanned one, not necessarily the file's direct parent,
// and shows up only in the JSON form.
struct ListedFile {
  std::string path;
  std::string folder;
  ModuleReport report;
};

void AppendLine(const ListedFile& file, std::string& text) {
  const ModuleReport& report = file.report;
  const auto line = [&text](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) text += part;
    text += '\n';
  };
  // Three dashes stand in for kind, name and match name, so a failed row has the same five columns
  // as a good one and the reason falls where "ok" would be.
  if (!report.HasList()) return line({file.path, "\t-\t-\t-\t", report.failure});
  const ML::PiPL& pipl = *report.pipl;
  line({file.path, "\t", KindCode(pipl.GetKind()), "\t", UTF16to8(pipl.GetName()), "\t",
        UTF16to8(pipl.GetMatchName().ToString()), "\tok"});
}

// listReads tells a reader which keys follow: error alone when false, the values of the list when
// true.
json Entry(const ListedFile& file) {
  const ModuleReport& report = file.report;
  json entry = {{"file", file.path}, {"folder", file.folder}, {"listReads", report.HasList()}};
  if (!report.HasList()) {
    entry["error"] = report.failure;
    return entry;
  }
  const ML::PiPL& pipl = *report.pipl;
  entry["readFrom"] = UTF16to8(report.sourcePath);
  entry["kind"] = {{"value", pipl.GetKind()}, {"code", KindCode(pipl.GetKind())}};
  entry["name"] = UTF16to8(pipl.GetName());
  entry["matchName"] = UTF16to8(pipl.GetMatchName().ToString());
  return entry;
}

}  // namespace

CLI::App* AddListCommand(CLI::App& tool, ListOptions& options) {
  CLI::App* command =
      tool.add_subcommand("list", "List every plug-in module file a host's start would find");
  AddHostOptions(*command, options.host);
  command->add_flag("--json", options.json, "print one JSON array of the files");
  command->add_option("FOLDER", options.folders,
                      "plug-in folders to scan as the host scans a root (default: the host's plug-in "
                      "folders and the VST folder)");
  command->footer(
      "Finds the files as the host's scan does (extensions .mvrp, .mvr, .dll, .tzx, .q7f in this\n"
      "order, any case, sub-folders depth first, folders beginning with \".\" left out; only .dll\n"
      "in the VST folder) and reads each one's property list without loading it. Blacklists are\n"
      "not applied. Each line: path, kind, name, match name, then \"ok\" or why the list does not\n"
      "read, separated by tabs.\n"
      "\n"
      "Exit status: 0, 1 when a folder given cannot be listed, 2 for a usage error.");
  return command;
}

int RunList(const CLI::App& command, const ListOptions& options, std::ostream& out, std::ostream& err) {
  if (std::string problem = ApplyHostOptions(options.host); !problem.empty())
    return UsageError(err, command, problem);

  int status = kExitSuccess;
  json entries = json::array();
  std::string text;
  for (const ScanFolder& folder : ScanFoldersOf(options.folders)) {
    if (!IsFolder(folder.path)) {
      // The scan goes on with the next folder, and the status stays at failure whatever the later
      // folders give.
      status = CommandFailed(err, command, folder.path + ": no such folder");
      continue;
    }
    for (std::string& path : ModuleFilesIn(folder.path, folder.vst)) {
      ListedFile file{path, folder.path, ReadModule(path)};
      if (options.json)
        entries.push_back(Entry(file));
      else
        AppendLine(file, text);
    }
  }
  if (options.json)
    PrintJson(out, entries);
  else
    out << text;
  return status;
}

}  // namespace plugharbor_tool
