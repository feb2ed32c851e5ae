// "plugharbor cache": the plug-in cache in the registry, looked into,
// exported and imported as .reg text, and cleared.
#pragma once

#include <ostream>
#include <string>

#include "CommandLine.h"

namespace plugharbor_tool {

struct CacheOptions {
  HostOptions host;
  std::string prefix = kToolNamePrefix;
  bool json = false;
  std::string fileName;    // show
  std::string keyPath;     // export: any key; empty: the cache
  std::string outputFile;  // export: empty for standard output
  bool utf8 = false;       // export: UTF-8 instead of UTF-16LE
  std::string inputFile;   // import
};

struct CacheCommands {
  CLI::App* cache;
  CLI::App* list;
  CLI::App* show;
  CLI::App* exportKey;
  CLI::App* importFile;
  CLI::App* clear;
};

CacheCommands AddCacheCommands(CLI::App& tool, CacheOptions& options);

// Runs the cache sub-command that was parsed. Exit status 1 when the cache,
// the file's key or the key to export does not exist, a file cannot be read
// or written, a key or value had to be left out of an export (each named on
// `err`), the text to import is not .reg text or the registry refuses.
int RunCache(const CacheCommands& commands, const CacheOptions& options, std::ostream& out,
             std::ostream& err);

}  // namespace plugharbor_tool
