#include "Tool.h"

#include <CLI/CLI.hpp>

#include "CacheCommand.h"
#include "CommandLine.h"
#include "Host/Settings.h"
#include "DescribeCommand.h"
#include "ListCommand.h"
#include "PlugHarbor/PlugHarbor.h"
#include "ScanCommand.h"

namespace plugharbor_tool {
namespace {

// Everything one run's commands read from the command line.
struct ToolOptions {
  DescribeOptions describe;
  ListOptions list;
  CacheOptions cache;
  ScanOptions scan;
};

// The command whose arguments were being read when parsing stopped: the
// deepest one named on the command line.
CLI::App& CurrentCommand(CLI::App& tool) {
  CLI::App* current = &tool;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (CLI::App* sub : current->get_subcommands()) {
      current = sub;
      deeper = true;
      break;
    }
  }
  return *current;
}

}  // namespace

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  CLI::App tool("PlugHarbor plug-in tool: lists, inspects and scans plug-in modules as the host "
                "library sees them, and looks into its plug-in cache.",
                "plugharbor");
  tool.set_version_flag("--version", std::string("plugharbor ") + ML::PlugHarbor::GetVersionString());
  tool.require_subcommand(1);
  tool.footer("Run 'plugharbor COMMAND --help' for a command's options.");
  ToolOptions options;
  CLI::App* list = AddListCommand(tool, options.list);
  CLI::App* describe = AddDescribeCommand(tool, options.describe);
  CLI::App* scan = AddScanCommand(tool, options.scan);
  const CacheCommands cache = AddCacheCommands(tool, options.cache);

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    tool.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    CLI::App& command = CurrentCommand(tool);
    out << command.help(command.get_parent() ? CommandName(*command.get_parent()) : "");
    return kExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    out << tool.help("", CLI::AppFormatMode::All);
    return kExitSuccess;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return kExitSuccess;
  } catch (const CLI::RequiredError& error) {
    // CLI11 calls a mistyped command (or an unknown option in its place) a
    // missing one, which would hide the real mistake.
    CLI::App& current = CurrentCommand(tool);
    const std::vector<std::string> extra = tool.remaining(true);
    const bool takesCommands = !current.get_subcommands([](CLI::App*) { return true; }).empty();
    if (takesCommands && !extra.empty())
      return UsageError(err, current,
                        (extra.front().starts_with("-") ? "unknown option " : "unknown command ") + extra.front());
    return UsageError(err, current, error.what());
  } catch (const CLI::ParseError& error) {
    return UsageError(err, CurrentCommand(tool), error.what());
  }
  // A command reads the same settings for each of many files: the
  // environment is searched once for each while it runs.
  const Host::SettingsHold settings;
  if (list->parsed()) return RunList(*list, options.list, out, err);
  if (describe->parsed()) return RunDescribe(*describe, options.describe, out, err);
  if (scan->parsed()) return RunScan(*scan, options.scan, out, err, errIsTerminal);
  if (cache.cache->parsed()) return RunCache(cache, options.cache, out, err);
  return UsageError(err, tool, "no command given");
}

}  // namespace plugharbor_tool
