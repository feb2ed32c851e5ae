// The plugharbor command-line tool: its commands and their dispatch.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace plugharbor_tool {

// Runs the tool with its arguments (the program name left out), writing to
// `out` and `err`; returns the exit status: 0, 1 (see each command) or 2
// for a usage error, which writes one line to `err` and does nothing else.
// `errIsTerminal` says that `err` is shown on a terminal (progress lines are
// then redrawn in place).
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool errIsTerminal = false);

}  // namespace plugharbor_tool
