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
  std::vector<std::string> paths;  // folders and files; empty: the folders of the host settings
};

CLI::App* AddListCommand(CLI::App& tool, ListOptions& options);

// One line per module file to `out`, tab-separated: path, kind (four
// characters), name, match name, and "ok", "warning: ..." for a list the
// host cannot use as it stands, "meta-plug-in: ..." or why the list does
// not read (with --json one array of objects). A folder given is listed as
// a root scan finds its files, a file given as itself. When nothing is
// found, `err` says so: for the host's folders, each folder and why it
// holds nothing. Exit status 1 when a path given, or a folder that the host
// settings name, does not exist; else 0.
int RunList(const CLI::App& command, const ListOptions& options, std::ostream& out, std::ostream& err);

}  // namespace plugharbor_tool
