// The worker processes of a prescan: copies of the calling process, made
// with fork(), that each take files of one shared list, one at a time, make
// the ordinary load decision for it and report it back over a socket. A
// worker that dies on a file, or is silent on it past the timeout and is
// killed, costs only itself: the file is set to Ignore until it changes,
// and a new worker takes the next file.
//
// A worker gathers the cache writes of many files in memory and commits
// them at once; a file counts (its block and report reach the sink) once
// its writes are committed. Should the worker end first, the parent writes
// the cache keys of the files it had finished from the copies it sent, so
// that only the file it ended on is lost to it.
//
// The parent never depends on SIGCHLD or on a signal mask: it waits on the
// workers' sockets and process descriptors with poll(), reaps only the
// processes it forked, and writes to sockets without raising SIGPIPE.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "PlugHarbor/PluginOutcomes.h"
#include "PluginFileList.h"

namespace ML::prescan {

struct WorkerSettings {
  int workers = 1;
  std::chrono::milliseconds timeout{30000};
};

// Where the parent puts what the workers found.
class PrescanSink {
 public:
  // A file's complete log block (from its "Loading " line to the empty line
  // after it), written once the file is decided.
  virtual void WriteBlock(std::string_view block) = 0;
  // The file's report; its path is set.
  virtual void Report(const PlugHarbor::PluginFileReport& report) = 0;

 protected:
  ~PrescanSink() = default;
};

// Decides every file of `files` in worker processes and hands each block and
// report to `sink` as the file is done. Returns 0 when every file was
// decided, else -1 (no worker could be started; the files not decided are
// left alone). Exceptions from `sink` end the prescan: the workers are
// killed and reaped first, and leave no trace on their files.
int32_t RunPrescanWorkers(const std::vector<PluginFileEntry>& files, const WorkerSettings& settings,
                          PrescanSink& sink);

}  // namespace ML::prescan
