// "plugharbor inspect": what the library reads from plug-in module files,
// without loading them or running any of their code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace plugharbor_tool {

struct InspectOptions {
  HostOptions host;
  bool strict = false;
  bool json = false;
  std::vector<std::string> files;  // files and folders
};

CLI::App* AddInspectCommand(CLI::App& tool, InspectOptions& options);

// For each file (each module file of each folder): its property list in the
// library's dump form, the decoded values, the entry point and the warnings,
// to `out` (as one JSON array with --json); one message per file that has no
// list to `err`. Exit status 1 when a file had no list, or with --strict a
// warning; 2 for a usage error.
int RunInspect(const CLI::App& command, const InspectOptions& options, std::ostream& out,
               std::ostream& err);

}  // namespace plugharbor_tool
