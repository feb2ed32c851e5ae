// What every command of the plugharbor tool shares: exit statuses, usage
// errors and the host options --language and --codepage.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace plugharbor_tool {

// Exit statuses of the tool's commands.
constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;  // a file could not be read, a warning under --strict, ...
constexpr int kExitUsage = 2;   // bad options or arguments; nothing was done

// Writes the one line of a usage error for `command` ("plugharbor inspect:
// MESSAGE (see 'plugharbor inspect --help')") and returns kExitUsage.
int UsageError(std::ostream& err, const CLI::App& command, std::string_view message);

// Writes the one line of a failure of `command` ("plugharbor scan: MESSAGE")
// and returns kExitFailed.
int CommandFailed(std::ostream& err, const CLI::App& command, std::string_view message);

// Writes the document indented by two spaces and a line feed. Text that is
// not valid UTF-8 (a file name, say) is written with replacement characters
// rather than failing the command.
void PrintJson(std::ostream& out, const nlohmann::json& document);

// `text` for a line of the tool's text output: a line break, a tab, another
// control character or a backslash becomes a backslash escape (\n, \t, \r,
// \\, \xNN), so that a file name holding one stays on its line.
std::string EscapedText(std::string_view text);

// The command's name as the user typed it, "plugharbor" included.
std::string CommandName(const CLI::App& command);

// The name prefix of the tool's own plug-in cache and loading log
// ("plugharbor-scan.PluginCache.32", "plugharbor-scan.Plugin Loading.log"), so
// that the tool never touches a host's.
inline constexpr char kToolNamePrefix[] = "plugharbor-scan.";

struct HostOptions {
  std::optional<std::string> language;
  std::optional<std::string> codePage;
};

// Adds --language LOCALE and --codepage NAME to `command`.
void AddHostOptions(CLI::App& command, HostOptions& options);

// Puts the options into the host settings. Returns the usage error's message
// for a language the host does not know (it would read it as en_US) or a
// code page that ICU does not know; empty when all is well.
std::string ApplyHostOptions(const HostOptions& options);

}  // namespace plugharbor_tool
