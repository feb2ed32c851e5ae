/*
 * Registers the "inspect" subcommand and carries it out. Each argument becomes one ModuleReport
 * per file, and each report that can be described becomes a Description, from which RunDescribe
 * takes the output, the failure message and the exit status. Ordinary modules are described from
 * the file alone; a meta-plug-in's code runs, in a worker process, only with --run-meta. Text is
 * written as each file is finished, while JSON objects are gathered and printed as one array at
 * the end. The command line is parsed into a DescribeOptions object that RunDescribe reads
 * afterwards.
 */
#include "DescribeCommand.h"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ListReport.h"
#include "MetaPluginTable.h"
#include "MetaPluginWorker.h"
#include "ModuleFacts.h"
#include "ModuleFiles.h"
#include "ModuleReport.h"
#include "PlugHarbor/MetaPluginModule.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using kelpcore::utility::UTF16to8;

// What one file showed: its text block or (with --json only) its JSON
// object, its warnings and whether it failed.
struct Description {
  std::string text;
  json document;
  // Only the number is kept here, for --strict; the wording is already in `text` or `document`.
  size_t warnings = 0;
  // Empty means success. A failure does not discard the rest: `text` or `document` is still
  // printed, with whatever the run did show.
  std::string failure;  // for the message to `err`
};

// Dereferences report.pipl, so a file without a list has to be turned away first, as RunDescribe
// does. Fills either `text` or `document`, depending on `json`.
Description DescribeModule(const ModuleReport& report, bool json) {
  // The one-argument call picks the overload that gathers the facts, not this function.
  const ModuleFacts facts = DescribeModule(report);
  Description description;
  // Counted before the two output forms part, so --strict gives the same exit status with and
  // without --json.
  description.warnings = facts.warnings.size();
  if (json) {
    // JSON names the file read in every case, even when it is the module itself; the text form
    // below adds that line only for a translated file.
    description.document = {{"file", report.path}, {"readFrom", UTF16to8(report.sourcePath)}};
    // update() merges the list's keys into this object, and a key present in both takes the value
    // from ListJson.
    description.document.update(ListJson(*report.pipl, report.listBytes, facts));
    return description;
  }
  description.text = "File:\t" + report.path + "\n";
  if (report.fromTranslatedFile) description.text += "Read from:\t" + UTF16to8(report.sourcePath) + "\n";
  description.text += ListText(*report.pipl, facts, true) + "\n";
  return description;
}

// Fills both `text` and `document` whatever the output form, and RunDescribe picks one. Unlike
// DescribeModule it needs no property list, because a meta-plug-in has none to read until its code
// runs.
Description DescribeMetaPlugin(const ModuleReport& report, const DescribeOptions& options) {
  const MetaPluginFacts facts = DescribeMetaPlugin(report);
  Description description;
  description.text = "File:\t" + report.path + "\nMeta-plug-in:\t" +
                   (options.runMeta ? "run in a worker process, as the host runs it"
                                    : "its plug-ins and their property lists appear only when its code runs, "
                                      "which inspect does not do; --run-meta runs it in a worker process") +
                   "\nEntry point:\t" + kMetaPluginEntryPoint + ", " + ExportText(facts.entryPointExport) + "\n";
  description.document = {{"file", report.path},
                        {"metaPlugin", true},
                        {"entryPoint", EntryPointJson(kMetaPluginEntryPoint, facts.entryPointExport)}};
  // Without a run the facts read from the file are the whole answer. "run" is then null rather
  // than absent, so a reader of the JSON can tell that nothing was run.
  if (!options.runMeta) {
    for (const std::string& warning : facts.warnings) description.text += "Warning:\t" + warning + "\n";
    description.text += "\n";
    description.warnings = facts.warnings.size();
    description.document["warnings"] = facts.warnings;
    description.document["run"] = nullptr;
    return description;
  }
  // The cast drops what is left below a millisecond: 2.5 seconds becomes 2500 ms, 0.0015 becomes 1
  // ms.
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.timeoutSeconds));
  const MetaPluginRun run = RunMetaPluginInWorker(report.path, timeout);
  // The table is built from the worker's run together with the facts from the file. From here on
  // the warnings and the failure come from the table, not from facts.warnings.
  const MetaPluginTable table =
      ReadMetaPluginRun(run, facts, [&report](std::string_view name) { return report.FindModuleExport(name); });
  description.text += MetaPluginTableText(table);
  description.warnings = CountWarnings(table);
  description.failure = table.failure;
  description.document["warnings"] = table.warnings;
  description.document["run"] = MetaPluginTableJson(table);
  // "error" is present only for a failed run, and stands beside "run" rather than replacing it.
  if (!table.failure.empty()) description.document["error"] = table.failure;
  return description;
}

// Calls `inspect` with the report of each file: each argument that names a
// file, and each module file of each argument that names a folder. A file
// is read once; only what is not a regular file is asked whether it is a
// folder.
void ForEachReport(const std::vector<std::string>& arguments, const CLI::App& command, std::ostream& err,
                   const std::function<void(const ModuleReport&)>& inspect) {
  for (const std::string& argument : arguments) {
    ModuleReport report = ReadModule(argument, ReadAhead::kHeaderAndSymbols);
    // The status test comes first so that a regular file never costs a folder lookup. A path that
    // does not exist is neither a regular file nor a folder, so it also goes to `inspect`, which
    // reports why it could not be read.
    if (report.moduleStatus != XKT::ElfStatus::kNotRegularFile || !IsFolder(argument)) {
      inspect(report);
      continue;
    }
    const std::vector<std::string> found = ModuleFilesIn(argument);
    // Only a message: this function has no hand in the exit status, so a folder without module
    // files does not make the command fail.
    if (found.empty()) err << CommandName(command) << ": " << argument << ": no module files in this folder\n";
    // Each report is a temporary that lives only for its call, so `inspect` must not keep a
    // reference to it.
    for (const std::string& path : found) inspect(ReadModule(path, ReadAhead::kHeaderAndSymbols));
  }
}

}  // namespace

// The flags and options are bound to the fields of `options` by reference, so that object has to
// stay alive until the command line is parsed. The returned command belongs to `tool`.
CLI::App* AddDescribeCommand(CLI::App& tool, DescribeOptions& options) {
  CLI::App* command = tool.add_subcommand(
      "inspect", "Print the property list (PiPL) of plug-in module files as the library reads it");
  AddHostOptions(*command, options.host);
  command->add_flag("--strict", options.strict, "exit with status 1 when any file has a warning");
  command->add_flag("--json", options.json, "print the same facts as one JSON array");
  command->add_flag("--run-meta", options.runMeta,
                    "run each meta-plug-in (.mvrp) in a worker process and show the plug-ins and property "
                    "lists it answers");
  // A value outside the range is refused while parsing, so the conversion in DescribeMetaPlugin
  // sees at most 86,400,000 ms.
  command->add_option("--timeout", options.timeoutSeconds,
                      "seconds a meta-plug-in's worker may run before it is stopped (default 10, at most a day)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.001, 86400.0));
  command->add_option("FILE", options.files, "module files, or folders whose module files to inspect")
      ->required();
  // The library's bounds, which the worker keeps to.
  const std::string plugins = std::to_string(ML::kMaxPluginsPerMetaPlugin);
  // The shift divides by 1,048,576 and drops the remainder: 16,777,216 bytes would read "16 MiB".
  const std::string budget = std::to_string(ML::kMetaPluginPropertyListBudget >> 20) + " MiB";
  command->footer(
      "Reads each file's resources without loading the module or running any of its code. For an\n"
      "effect module (.tzx) the list comes from its translated resource file for the language\n"
      "(FILE.german, .french, .italian, .japanese) when that file exists and is a shared object the\n"
      "host can load. Beside the library's dump it shows the kind as four characters and the versions\n"
      "in hex, then the entry point and whether the module exports it, and warnings for the usual\n"
      "mistakes (kind 0, records past the end of the list, a match name that is only its prefix,\n"
      "fewer parameter records than the filter record announces, a \"$$$/\" text key with neither a\n"
      "default text nor a translation, an entry point not exported, a translated file the host cannot\n"
      "load or whose match name or category differs from the module's).\n"
      "\n"
      "A meta-plug-in (.mvrp) describes its plug-ins only when its code runs. --run-meta loads it in a\n"
      "worker process and makes the host's calls (start-up, count, each description and property\n"
      "list, shut-down), each under the host's crash guard and within the host's bounds: an\n"
      "MVMetaPlugin that is not a function is never called, at most the first " + plugins + " plug-ins are\n"
      "described, and each property list is kept at the length its records take, up to " + budget + "\n"
      "for the module. A fault the guard catches (the start-up call's too) is a warning; a crash or\n"
      "hang costs only the worker, which is stopped after --timeout seconds.\n"
      "\n"
      "Exit status: 0 when every file had a property list (or is a meta-plug-in), 1 when any file did\n"
      "not or a meta-plug-in's run crashed or hung (the others are still inspected) or, with\n"
      "--strict, had a warning; 2 for a usage error.");
  return command;
}

int RunDescribe(const CLI::App& command, const DescribeOptions& options, std::ostream& out,
               std::ostream& err) {
  // Applied before any file is read; an unusable host option ends the command as a usage error
  // with nothing written to `out`.
  if (std::string problem = ApplyHostOptions(options.host); !problem.empty())
    return UsageError(err, command, problem);

  // The inspection goes on after a failure, and no later file resets this to success, so one bad
  // file decides the exit status of the whole run.
  int status = kExitSuccess;
  json documents = json::array();
  ForEachReport(options.files, command, err, [&](const ModuleReport& report) {
    // A file fails here only when it has no list and is not a readable meta-plug-in either. With
    // --json it still gets an object, so the array also accounts for the files that failed.
    if (!report.HasList() && !report.IsReadableMetaPlugin()) {
      status = CommandFailed(err, command, report.path + ": " + report.failure);
      if (options.json) {
        json document = {{"file", report.path}, {"error", report.failure}};
        if (std::string warning = RefusedTranslatedFileWarning(report); !warning.empty())
          document["warnings"] = json::array({warning});
        documents.push_back(std::move(document));
      }
      return;
    }
    if (report.metaPlugin && options.runMeta) {
      // The worker inherits the streams: what is written so far goes first.
      out.flush();
      err.flush();
    }
    const Description description = report.metaPlugin ? DescribeMetaPlugin(report, options) : DescribeModule(report, options.json);
    // The message goes to `err` and the description is still printed below. A failed run counts
    // with or without --strict.
    if (!description.failure.empty()) status = CommandFailed(err, command, report.path + ": " + description.failure);
    if (options.strict && description.warnings > 0) status = kExitFailed;
    if (options.json)
      documents.push_back(description.document);
    else
      out << description.text;
  });
  // Printed even when no file was found, so --json output is an array in that case too.
  if (options.json) PrintJson(out, documents);
  return status;
}

}  // namespace plugharbor_tool
