// "plugharbor scan": the library's prescan over the host's plug-in folders
// (or the roots given, or one file), in worker processes by default, under a
// cache and log of the tool's own, and what it decided for each file, as
// the library reported it.
#pragma once

#include <optional>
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
  bool strict = false;    // ignored and not loaded files fail the scan too
  std::optional<int> jobs;
  std::optional<double> timeout;
  std::optional<size_t> slowest;
  std::vector<std::string> roots;
};

CLI::App* AddScanCommand(CLI::App& tool, ScanOptions& options);

// Starts the library, registers the tool's loader, prescans (all plug-ins,
// each root given, or the one file given) and prints one line per file with
// its outcome, time, loaders and reason, then the prescan log's path (one
// JSON document with --json). Progress goes to `err` when `errIsTerminal` or
// --progress. Exit status 1 when a file failed, crashed or hung (with
// --strict also when one was ignored or not loaded), when the cache or the
// log could not be written, when the scan stopped or a plug-in ended it, or
// when there is nothing to scan; 2 for a usage error.
int RunScan(const CLI::App& command, const ScanOptions& options, std::ostream& out, std::ostream& err,
            bool errIsTerminal);

}  // namespace plugharbor_tool
