// "plugharbor list": every module file a host's start would find, one line
// each, with what its property list says.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace plugharbor_tool {

struct ListOptions {
  HostOptions host;
  bool json = false;
  std::vector<std::string> folders;  // empty: the folders of the host settings
};

CLI::App* AddListCommand(CLI::App& tool, ListOptions& options);

// One line per module file to `out`, tab-separated: path, kind (four
// characters), name, match name, and "ok" or why the list does not read
// (with --json one array of objects). Exit status 1 when a folder given
// cannot be listed, else 0.
int RunList(const CLI::App& command, const ListOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plugharbor_tool
