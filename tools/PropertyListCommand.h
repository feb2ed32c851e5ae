// "plugharbor inspect": prints what the library reads from plug-in module
// files, without loading them or running any of their code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace plugharbor_tool {

// Exit statuses of the tool's commands.
constexpr int kExitSuccess = 0;
constexpr int kExitFileFailed = 1;  // a file could not be inspected; the others were
constexpr int kExitUsage = 2;       // bad options or arguments; nothing was inspected

// Runs the command with its arguments (everything after "inspect"):
// options --language LOCALE, --codepage NAME, --help, then one or more
// files. Writes each file's property list to `out` and one message per file
// that has none to `err`. Sets the host's language and code page settings
// when asked to.
int RunInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

void PrintInspectHelp(std::ostream& out);

}  // namespace plugharbor_tool
