#include "Tool.h"

#include <CLI/CLI.hpp>

#include "CommandLine.h"
#include "InspectCommand.h"
#include "ListCommand.h"

#ifndef PLUGHARBOR_VERSION
#define PLUGHARBOR_VERSION "unknown"
#endif

namespace plugharbor_tool {
namespace {

// Everything one run's commands read from the command line.
struct ToolOptions {
  InspectOptions inspect;
  ListOptions list;
};

// The command whose arguments were being read when parsing stopped: the
// deepest one named on the command line.
const CLI::App& CurrentCommand(const CLI::App& tool) {
  const CLI::App* current = &tool;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const CLI::App* sub : current->get_subcommands()) {
      current = sub;
      deeper = true;
      break;
    }
  }
  return *current;
}

}  // namespace

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App tool("PlugHarbor plug-in tool: lists, inspects and scans plug-in modules as the host "
                "library sees them, and looks into its plug-in cache.",
                "plugharbor");
  tool.set_version_flag("--version", "plugharbor " PLUGHARBOR_VERSION);
  tool.require_subcommand(1);
  tool.footer("Run 'plugharbor COMMAND --help' for a command's options.");
  ToolOptions options;
  CLI::App* list = AddListCommand(tool, options.list);
  CLI::App* inspect = AddInspectCommand(tool, options.inspect);

  // CLI11 would call a mistyped command a missing one.
  auto named = [&](CLI::App* command) { return command->check_name(args[0]); };
  if (!args.empty() && !args[0].starts_with("-") && tool.get_subcommands(named).empty())
    return UsageError(err, tool, "unknown command " + args[0]);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    tool.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    const CLI::App& command = CurrentCommand(tool);
    out << command.help(command.get_parent() ? CommandName(*command.get_parent()) : "");
    return kExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    out << tool.help("", CLI::AppFormatMode::All);
    return kExitSuccess;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return kExitSuccess;
  } catch (const CLI::RequiredError& error) {
    // A missing command reported before the unknown option that took its
    // place would hide the real mistake.
    if (const std::vector<std::string> extra = tool.remaining(); !extra.empty() && &CurrentCommand(tool) == &tool)
      return UsageError(err, tool, "unknown option " + extra.front());
    return UsageError(err, CurrentCommand(tool), error.what());
  } catch (const CLI::ParseError& error) {
    return UsageError(err, CurrentCommand(tool), error.what());
  }
  if (list->parsed()) return RunList(*list, options.list, out, err);
  if (inspect->parsed()) return RunInspect(*inspect, options.inspect, out, err);
  return UsageError(err, tool, "no command given");
}

}  // namespace plugharbor_tool
