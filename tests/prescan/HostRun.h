// Runs the prescan_host program with this process's host settings and reads
// what its observer printed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace prescantest {

// One observer line of the host program.
struct HostReport {
  bool prescan = false;
  std::string outcome;
  std::string file;  // the file name
  std::string reason;
  int loaders = 0;
};

struct HostRun {
  int status = -1;  // the wait status
  std::string out;
  std::vector<HostReport> reports;
  bool exitedNormally() const;
  // The last report of `file` by the prescan (or the start).
  const HostReport* Find(const std::string& file, bool prescan) const;
};

// Starts prescan_host `mode` ("prescan", "start", "prescan-and-start") with
// the host settings of this process and `extra` environment entries, and
// waits for it; it is killed after `limit`.
HostRun RunHost(const std::string& mode, const std::vector<std::string>& extra,
                std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace prescantest
