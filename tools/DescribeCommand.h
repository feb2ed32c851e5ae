// "plugharbor inspect": what the library reads from plug-in module files,
// without loading them or running any of their code; with --run-meta, what
// meta-plug-ins answer when their code runs in a worker process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace plugharbor_tool {

struct DescribeOptions {
  HostOptions host;
  bool strict = false;
  bool json = false;
  bool runMeta = false;
  double timeoutSeconds = 10;      // for each meta-plug-in's worker
  std::vector<std::string> files;  // files and folders
};

CLI::App* AddDescribeCommand(CLI::App& tool, DescribeOptions& options);

// For each file (each module file of each folder): its property list in the
// library's dump form with the decoded values, the entry point and the
// warnings; for a meta-plug-in, that its plug-ins appear only when its code runs,
// and with --run-meta the table it answers in a worker process. To `out`
// (one JSON array with --json); one message per file that has no list, or
// whose meta-plug-in run crashed or hung, to `err`. Exit status 1 when a
// file had no list or such a run, or with --strict a warning; 2 for a usage
// error.
int RunDescribe(const CLI::App& command, const DescribeOptions& options, std::ostream& out,
               std::ostream& err);

}  // namespace plugharbor_tool
