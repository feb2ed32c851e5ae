// Running a meta-plug-in's code for "plugharbor inspect --run-meta": in a
// worker process forked for the purpose, the way the host's meta-plug-in
// loader runs it (load, start-up, count, each description, each plug-in's
// property list, shut-down, unload), every selector under the library's
// crash guard and within the library's bounds: an "MVMetaPlugin" that is no
// function is never called, at most ML::kMaxPluginsPerMetaPlugin plug-ins
// are described, and the property lists are kept at the length their
// records take until they pass ML::kMetaPluginPropertyListBudget. The
// worker records each call and its answer and sends them back as they
// happen, so a worker that crashes or hangs still tells how far it came;
// the tool's own process never runs any code of the module.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PlugHarbor/MetaPluginModule.h"
#include "PlugHarbor/MetaPluginParams.h"

namespace plugharbor_tool {

// One call into "MVMetaPlugin", with what the meta-plug-in answered.
struct MetaPluginCall {
  int32_t selector = 0;      // ML::MetaPluginSelector
  uint32_t index = 0;        // description and property list: the plug-in index
  bool withBuffer = false;   // property list: the second request, which carries the buffer
  bool finished = false;     // false: the worker ended or was stopped during the call
  int32_t result = 0;
  uint32_t faultCode = 0;    // the exception code of a fault the guard caught; 0 for none
  std::string crashReport;   // the host's crash report for that fault
  uint32_t count = 0;                // count: the number written
  MVRPGetPluginParam record{};       // description: the record as filled in
  uint32_t size = 0;                 // property list: the size written
  // Property list, second request that succeeded: the bytes its header and
  // records take within the first answer's size (what the host keeps and
  // counts against its budget), and those bytes while the module's lists
  // are within the budget (empty for the list that passes it).
  uint64_t length = 0;
  std::vector<uint8_t> list;
};

enum class WorkerEnd {
  kFinished,       // every call the host would make was made
  kCrashed,        // killed by a signal (a fault outside the guard, an abort, ...)
  kEndedEarly,     // exited before the calls were done (the module's code ended the process)
  kTimedOut,       // still running at the time limit, and killed
  kTooMuchOutput,  // answered more than the tool takes in, and killed
  kNotStarted,     // the worker process could not be made
};

struct MetaPluginRun {
  bool loadStarted = false;      // the worker began to load the module
  bool loadFinished = false;     // ... and the load returned
  bool loaded = false;
  std::string loadFailure;       // the dynamic loader's message when the load failed
  bool entryPointFound = false;
  bool entryPointCallable = false;    // ... and is a function, which the host calls
  std::string entryPointNotCallable;  // what it is instead: "a data object", ...
  std::vector<MetaPluginCall> calls;  // in the order made
  bool unloadStarted = false;    // the module was being released after the shut-down
  WorkerEnd end = WorkerEnd::kNotStarted;
  std::string endDetail;         // "killed by signal 11 (Segmentation fault)", "exited with status 1", ...
};

// The most bytes a worker may send back: the property lists the host keeps
// of one meta-plug-in (up to ML::kMetaPluginPropertyListBudget together),
// which travel as hexadecimal text, and room for the other answers.
inline constexpr size_t kMaxWorkerOutput = 2 * ML::kMetaPluginPropertyListBudget + (size_t{16} << 20);

// Runs the meta-plug-in at `path` (UTF-8) in a worker process and waits for
// it at most `timeout`, then kills it. The worker uses the host settings in
// force (the language for the start-up call). Never throws for anything the
// module does; standard output written by the module's code goes to
// standard error, so it cannot mix with the tool's output.
MetaPluginRun RunMetaPluginInWorker(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace plugharbor_tool
