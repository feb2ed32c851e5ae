// What a run of a meta-plug-in (MetaPluginWorker) means for the host: the
// plug-ins it keeps and the lists they carry (at the length the host keeps),
// the calls that failed or faulted, the library's bounds that the module
// passed (the plug-ins asked for, the bytes of the lists), and whether the
// run itself ended as the host's would not (a crash, a hang). Every fault
// the guard catches, the start-up call's included, is a warning: the host
// reports it and goes on. Shown as text or JSON by "plugharbor inspect
// --run-meta".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "MetaPluginWorker.h"
#include "ModuleFacts.h"
#include "XKT/InterfaceRef.h"

namespace plugharbor_tool {

// One plug-in index that the meta-plug-in was asked to describe.
struct MetaPluginRow {
  uint32_t index = 0;
  const MetaPluginCall* description = nullptr;
  const MetaPluginCall* sizeRequest = nullptr;  // the list's first request
  const MetaPluginCall* listRequest = nullptr;  // the list's second request, with the buffer
  bool kept = false;                            // the host keeps the plug-in (its description succeeded)
  XKT::InterfaceRef<ML::IPiPL> pipl;            // the list the host keeps; null when none
  std::vector<uint8_t> listBytes;               // its bytes, at the length its records take
  bool pastBudget = false;                      // its list, or one before it, passed the module's budget
  ModuleFacts facts;                            // of the list, when there is one
  std::vector<std::string> warnings;            // the plug-in's (its list's are in `facts`)
};

struct MetaPluginTable {
  const MetaPluginRun* run = nullptr;
  const MetaPluginCall* startup = nullptr;
  const MetaPluginCall* count = nullptr;
  const MetaPluginCall* shutdown = nullptr;
  std::vector<MetaPluginRow> plugins;  // in the order described
  // The bytes of the lists the host measured, up to the one that passed
  // ML::kMetaPluginPropertyListBudget; then the host uses none of the plug-ins.
  uint64_t listBytes = 0;
  bool overBudget = false;
  // The file's: those found without running it, then those of the run (the
  // host skips the file, or loses plug-ins or a call's answer).
  std::vector<std::string> warnings;
  // The run ended where the host's would not go on: a crash (a fault
  // outside the guard), a hang. Empty when it did not.
  std::string failure;
};

// Reads the run of the meta-plug-in whose file shows `known`. The lists'
// entry points are looked up with `findExport`.
MetaPluginTable ReadMetaPluginRun(const MetaPluginRun& run, const MetaPluginFacts& known,
                                  const ExportLookup& findExport);

// Every warning of the table, the plug-ins' included.
size_t CountWarnings(const MetaPluginTable& table);

// The text lines after the file's "File:" and "Entry point:" lines: the
// start-up, the count, the shut-down, the worker and the file's warnings,
// an empty line, then per plug-in a "Plug-in:" line, its list as inspect
// shows a module's, its warnings and an empty line.
std::string MetaPluginTableText(const MetaPluginTable& table);

// The same facts as JSON, less the file's warnings and the failure, which
// belong to the file's object.
nlohmann::json MetaPluginTableJson(const MetaPluginTable& table);

// "access violation, 0xC0000005" for an exception code.
std::string FaultText(uint32_t code);

}  // namespace plugharbor_tool
