// "plugharbor scan": the library's real loading pipeline over the host's
// plug-in folders (or the roots given), under a cache and log of the tool's
// own, and what it decided for each file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace plugharbor_tool {

struct ScanOptions {
  HostOptions host;
  std::string prefix = kToolNamePrefix;
  bool json = false;
  bool progress = false;  // show progress even when standard error is no terminal
  std::vector<std::string> roots;
};

CLI::App* AddScanCommand(CLI::App& tool, ScanOptions& options);

// Starts the library, registers the tool's loader, loads (all plug-ins, or
// each root given), and prints one line per file found, then the loading
// log's path (one JSON document with --json). Progress from the start-up
// screen's status texts goes to `err` when `errIsTerminal` or --progress.
// Exit status 1 when the load ended with an exception or a root given is no
// folder, 2 for a usage error.
int RunScan(const CLI::App& command, const ScanOptions& options, std::ostream& out, std::ostream& err,
            bool errIsTerminal);

}  // namespace plugharbor_tool
