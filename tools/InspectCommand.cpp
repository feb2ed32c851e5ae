/*
 * Reads the module files named by the arguments, or found in folders so named, and writes what
 * their property lists say. Host options are applied before the first read, because the language
 * decides which translated resource file may supply a list. Each report then goes to one callback
 * in RunInspect: a report without a list becomes an error message, one with a list is first turned
 * into facts that the text and JSON writers share. Text is written file by file, JSON as one array
 * after the last file.
 */
#include "InspectCommand.h"

#include <functional>
#include <initializer_list>
#include <string_view>
#include <nlohmann/json.hpp>

#include "ModuleFacts.h"
#include "ModuleFiles.h"
#include "ModuleReport.h"
#include "XKT/StringUtils.h"
#include "kelpcore/Text.h"
#include "kelpcore/UTF16OutputStream.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using kelpcore::utility::UTF16to8;

// There is no default case, so a compiler that checks enumerations can point at a state added
// without a text. The last return serves a value outside the listed states.
const char* ExportText(ExportState state) {
  switch (state) {
    case ExportState::kExported: return "exported";
    case ExportState::kNotExported: return "not exported";
    case ExportState::kNoSymbolTable: return "not exported (the module has no dynamic symbol table)";
    case ExportState::kUnreadable: return "unknown (the module's symbol table cannot be read)";
  }
  return "unknown";
}

// The dump as the library writes it, less its closing empty line, then the
// decoded values and the warnings, then the empty line.
std::string TextBlock(const ModuleReport& report, const ModuleFacts& facts) {
  kelpcore::UTF16StringOutputStream dump;
  dump.Reserve(2048);
  dump << u"File:\t" << report.modulePath << kelpcore::endl;
  if (report.fromTranslatedFile) dump << u"Read from:\t" << report.sourcePath << kelpcore::endl;
  report.pipl->DumpInfo(dump);
  std::string text = UTF16to8(dump.Text());
  // Drops one line feed, the closing empty line, so that the lines below join the block. The File:
  // line is already in the text, so it is not empty, which pop_back requires.
  text.pop_back();
  const auto line = [&text](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) text += part;
    text += '\n';
  };
  line({"Kind code:\t", facts.kindCode, " (", facts.kindWord, ")"});
  line({"Version in hex:\t", facts.versionHex});
  line({"SpecVersion in hex:\t", facts.specVersionHex});
  if (facts.entryPoint.empty())
    line({"Entry point:\t(none)"});
  else
    line({"Entry point:\t", facts.entryPoint, ", ", ExportText(facts.entryPointExport)});
  for (const std::string& warning : facts.warnings) line({"Warning:\t", warning});
  text += '\n';
  return text;
}

// Null when the library gives no filter info. parameterCount is the number announced, while
// parameters holds what can be read: with 3 announced and records for 0 and 2 only, the count is 3
// and the array has two objects, with index 0 and 2.
json FilterJson(const ML::PiPL& pipl, std::span<const uint8_t> list) {
  ANIM_FilterInfo info{};
  if (pipl.GetAnimFilterInfo(&info) != 0) return nullptr;
  json parameters = json::array();
  for (int32_t index : PresentParameterIndices(list, info.numParameters)) {
    ANIM_ParamAtom atom{};
    if (pipl.GetAnimParamProperty(index, &atom) != 0) continue;
    // A name may fill the whole array without a closing zero, so the search for its end stops at
    // the array's size.
    const std::string_view name(atom.name, strnlen(atom.name, sizeof atom.name));
    // The atom is packed: its doubles are copied out, never bound to.
    const double validMin = atom.validMin, validMax = atom.validMax;
    parameters.push_back({{"index", index},
                          {"name", UTF16to8(XKT::StringUtils::CodePageMultiByteToUnicode16(name))},
                          {"id", atom.id},
                          {"dataType", atom.dataType},
                          {"validMin", validMin},
                          {"validMax", validMax}});
  }
  return {{"majorVersion", info.majorVersion},
          {"minorVersion", info.minorVersion},
          {"parameterCount", info.numParameters},
          {"flags", info.flags},
          {"parameters", std::move(parameters)}};
}

json EntryPointJson(const ModuleFacts& facts) {
  if (facts.entryPoint.empty()) return nullptr;
  // A missing symbol table and a missing symbol both give false; null is kept for a table that
  // cannot be read. Both arms are wrapped in json because the conditional needs one common type.
  json exported = facts.entryPointExport == ExportState::kUnreadable
                      ? json(nullptr)
                      : json(facts.entryPointExport == ExportState::kExported);
  return {{"name", facts.entryPoint}, {"exported", std::move(exported)}};
}

// Facts may be null only for a report without a list: past the early return they are dereferenced.
json ReportJson(const ModuleReport& report, const ModuleFacts* facts) {
  json file = {{"file", report.path}};
  if (!report.HasList()) {
    // Without a list there are no facts to take warnings from, so the one about a refused
    // translated file is asked for directly. Here the key is left out when there is none; a file
    // with a list has the array even when it is empty.
    file["error"] = report.failure;
    if (std::string warning = RefusedTranslatedFileWarning(report); !warning.empty())
      file["warnings"] = json::array({warning});
    return file;
  }
  const ML::PiPL& pipl = *report.pipl;
  file["readFrom"] = UTF16to8(report.sourcePath);
  file["name"] = UTF16to8(pipl.GetName());
  file["matchName"] = UTF16to8(pipl.GetMatchName().ToString());
  file["kind"] = {{"value", pipl.GetKind()}, {"code", facts->kindCode}, {"meaning", facts->kindWord}};
  file["version"] = {{"value", pipl.GetVersion()}, {"hex", facts->versionHex}};
  file["specVersion"] = {{"value", pipl.GetSpecVersion()}, {"hex", facts->specVersionHex}};
  file["category"] = UTF16to8(pipl.GetCategory());
  file["entryPoint"] = EntryPointJson(*facts);
  file["filter"] = FilterJson(pipl, report.listBytes);
  file["warnings"] = facts->warnings;
  return file;
}

// Calls `inspect` with the report of each file: each argument that names a
// file, and each module file of each argument that names a folder. A file
// is read once; only what is not a regular file is asked whether it is a
// folder.
void ForEachReport(const std::vector<std::string>& arguments, const CLI::App& command, std::ostream& err,
                   const std::function<void(const ModuleReport&)>& inspect) {
  for (const std::string& argument : arguments) {
    ModuleReport report = ReadModule(argument, ReadAhead::kHeaderAndSymbols);
    // Whatever is not a folder is passed on even when it could not be read, so that its failure is
    // reported.
    if (report.moduleStatus != XKT::ElfStatus::kNotRegularFile || !IsFolder(argument)) {
      inspect(report);
      continue;
    }
    const std::vector<std::string> found = ModuleFilesIn(argument);
    // An empty folder gets a message but no call of inspect, so it leaves the exit status as it
    // is.
    if (found.empty()) err << CommandName(command) << ": " << argument << ": no module files in this folder\n";
    for (const std::string& path : found) inspect(ReadModule(path, ReadAhead::kHeaderAndSymbols));
  }
}

}  // namespace

// The parser keeps references to the fields of options and fills them when the command line is
// parsed, so options must outlive the parsing.
CLI::App* AddInspectCommand(CLI::App& tool, InspectOptions& options) {
  CLI::App* command = tool.add_subcommand(
      "inspect", "Print the property list (PiPL) of plug-in module files as the library reads it");
  AddHostOptions(*command, options.host);
  command->add_flag("--strict", options.strict, "exit with status 1 when any file has a warning");
  command->add_flag("--json", options.json, "print the same facts as one JSON array");
  command->add_option("FILE", options.files, "module files, or folders whose module files to inspect")
      ->required();
  command->footer(
      "Reads each file's resources without loading the module or running any of its code. For an\n"
      "effect module (.tzx) the list comes from its translated resource file for the language\n"
      "(FILE.german, .french, .italian, .japanese) when that file exists and is a shared object the\n"
      "host can load. Beside the library's dump it shows the kind as four characters, the versions\n"
      "in hex, the entry point and whether the module exports it, and warnings for the usual\n"
      "mistakes (kind 0, a match name that is only its prefix, fewer parameter records than the\n"
      "filter record announces, an entry point not exported, a translated file the host cannot load).\n"
      "\n"
      "Exit status: 0 when every file had a property list, 1 when any file did not (the others are\n"
      "still inspected) or, with --strict, had a warning; 2 for a usage error.");
  return command;
}

int RunInspect(const CLI::App& command, const InspectOptions& options, std::ostream& out,
               std::ostream& err) {
  if (std::string problem = ApplyHostOptions(options.host); !problem.empty())
    return UsageError(err, command, problem);

  int status = kExitSuccess;
  json documents = json::array();
  // The status only goes from success to failure, so one bad file decides it even when later files
  // read well.
  ForEachReport(options.files, command, err, [&](const ModuleReport& report) {
    if (!report.HasList()) {
      status = CommandFailed(err, command, report.path + ": " + report.failure);
      if (options.json) documents.push_back(ReportJson(report, nullptr));
      return;
    }
    const ModuleFacts facts = DescribeModule(report);
    if (options.strict && !facts.warnings.empty()) status = kExitFailed;
    if (options.json)
      documents.push_back(ReportJson(report, &facts));
    else
      out << TextBlock(report, facts);
  });
  // Printed even when no file was reported; the output is then an empty array, still valid JSON.
  if (options.json) PrintJson(out, documents);
  return status;
}

}  // namespace plugharbor_tool
