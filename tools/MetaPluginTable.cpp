/*
 * Works out from the recorded calls of one meta-plug-in run what the host would keep, and writes
 * the result as text or JSON. ReadMetaPluginRun pairs the calls with plug-in rows, measures the
 * lists against the budget, reads each row, and then gathers the file's warnings and the failure.
 * The budget comes before the rows because a row past it gets a warning in place of a list. The
 * table points into the run and copies none of its call records, so the run must outlive the table
 * and its calls must stay where they are.
 */
#include "MetaPluginTable.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ListReport.h"
#include "XKT/ElfResources.h"
#include "kelpcore/Exceptions.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
namespace exceptions = kelpcore::utility::exceptions;

std::string Hex8(uint32_t value) { return Hex32(static_cast<int32_t>(value)); }

// "64 MiB"
std::string Mebibytes(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// A list request that the host measured: it answered, without a fault.
bool Measured(const MetaPluginCall* list) {
  // The null test comes first because a plug-in may never have been asked for its list. A length
  // is worked out only for an answer that passes all these tests.
  return list && list->finished && list->faultCode == 0 && list->result == 0;
}

// Counts the lists in the order the host asked for them, each at its
// length, and marks the plug-in whose list passed the budget and those
// after it.
void CountListBytes(MetaPluginTable& table) {
  for (MetaPluginRow& row : table.plugins) {
    // Taking over the flag as it stands marks the rows after the one that passed the budget,
    // though their lists are not counted.
    row.pastBudget = table.overBudget;
    if (table.overBudget || !Measured(row.listRequest)) continue;
    table.listBytes += row.listRequest->length;
    // Reaching the budget exactly is allowed. Were it 64 MiB, lists of 40, 20 and 10 MiB would
    // give 40, 60 and 70: the third row is marked, the total stays at 70, and later rows are
    // marked without being added.
    if (table.listBytes > ML::kMetaPluginPropertyListBudget) row.pastBudget = table.overBudget = true;
  }
}

std::string CallName(const MetaPluginCall& call) {
  const std::string plugin = "plug-in " + std::to_string(call.index);
  switch (call.selector) {
    case ML::kMetaPluginSelector_Startup: return "the start-up call";
    case ML::kMetaPluginSelector_Shutdown: return "the shut-down call";
    case ML::kMetaPluginSelector_GetPluginCount: return "the count call";
    case ML::kMetaPluginSelector_GetPlugin: return "the description of " + plugin;
    // Both requests for a list use this selector; only the buffer flag tells them apart.
    case ML::kMetaPluginSelector_GetPiPL:
      return (call.withBuffer ? "the property-list request of " : "the property-list size request of ") + plugin;
    default: return "selector " + std::to_string(call.selector);
  }
}

// "faulted (access violation, 0xC0000005; reported as "...")"
std::string Faulted(const MetaPluginCall& call) {
  std::string text = "faulted (" + FaultText(call.faultCode);
  if (!call.crashReport.empty()) text += "; reported as \"" + call.crashReport + "\"";
  return text + ")";
}

// Where the worker was when it ended, for a message: " during the count
// call", " while the module was loaded", or nothing.
std::string WhereItEnded(const MetaPluginRun& run) {
  // The worker announces a call before making it, so a last call without an answer is the one it
  // was in when it ended.
  if (!run.calls.empty() && !run.calls.back().finished) return " during " + CallName(run.calls.back());
  // loadFinished is set for a load that failed as well, so this means that the loader never came
  // back.
  if (run.loadStarted && !run.loadFinished) return " while the module was loaded, running its constructors";
  if (run.unloadStarted) return " while the module was unloaded";
  return {};
}

std::string FailureOf(const MetaPluginRun& run) {
  const std::string where = WhereItEnded(run);
  switch (run.end) {
    case WorkerEnd::kFinished:
      return {};
    case WorkerEnd::kCrashed:
      return "the worker crashed" + where + " (" + run.endDetail + "): the host would crash the same way";
    case WorkerEnd::kEndedEarly:
      return "the worker ended" + where + " (" + run.endDetail + "): the module's code would end the host";
    case WorkerEnd::kTimedOut:
      // The detail is worded to fit in here: "the worker was still running during the count call
      // and was stopped after 10 s: the host would hang".
      return "the worker was still running" + where + " and was " + run.endDetail + ": the host would hang";
    case WorkerEnd::kTooMuchOutput:
      return "the worker was stopped" + where + ": " + run.endDetail;
    case WorkerEnd::kNotStarted:
      return "the meta-plug-in could not be run: " + run.endDetail;
  }
  return {};
}

// Reads the call pointers and overBudget, so both must be set before this runs.
void AddFileWarnings(MetaPluginTable& table, const MetaPluginFacts& known) {
  const MetaPluginRun& run = *table.run;
  std::vector<std::string>& warnings = table.warnings;
  warnings = known.warnings;
  // The file's own warnings already tell why the host skips it.
  if (run.loadFinished && !run.loaded && known.warnings.empty())
    warnings.push_back("the host cannot load the module (" + run.loadFailure + ") and skips it");
  if (run.loaded && !run.entryPointFound && known.warnings.empty())
    warnings.push_back(std::string("the module has no entry point ") + kMetaPluginEntryPoint + ": the host skips it");
  // Unlike the two warnings above, this one is given even when the file already had some.
  if (run.entryPointFound && !run.entryPointCallable)
    warnings.push_back(std::string("the entry point ") + kMetaPluginEntryPoint + " is not a function (" +
                       run.entryPointNotCallable + "): the host never calls it and does not load the module");
  // A call that did not return gets no warning here; the failure text names it.
  if (const MetaPluginCall* startup = table.startup; startup && startup->finished) {
    // A fault that the guard caught comes back with a result code too, so the fault is looked at
    // first, here and in the tests below.
    if (startup->faultCode != 0)
      warnings.push_back("the start-up call " + Faulted(*startup) +
                         ": the host reports the fault and unloads the module without using any of its plug-ins");
    else if (startup->result != 0)
      warnings.push_back("the meta-plug-in refuses the start-up call (result " + std::to_string(startup->result) +
                         "): the host unloads it without using any of its plug-ins");
  }
  // A count above the bound is no failure and costs only the plug-ins past it: with a bound of 100
  // and a claim of 250, indices 0 to 99 would still be asked for.
  if (const MetaPluginCall* count = table.count; count && count->finished) {
    if (count->faultCode != 0)
      warnings.push_back("the count call " + Faulted(*count) + ": the host lists none of its plug-ins");
    else if (count->result != 0)
      warnings.push_back("the count call fails (result " + std::to_string(count->result) +
                         "): the host lists none of its plug-ins");
    else if (count->count > ML::kMaxPluginsPerMetaPlugin)
      warnings.push_back("the meta-plug-in claims " + std::to_string(count->count) + " plug-ins, more than " +
                         std::to_string(ML::kMaxPluginsPerMetaPlugin) + ": the host asks only for the first " +
                         std::to_string(ML::kMaxPluginsPerMetaPlugin));
  }
  // This speaks for the whole module. The rows before the one that passed the budget still show
  // their lists, although the host uses none of the plug-ins.
  if (table.overBudget)
    warnings.push_back("its property lists take more than the " + Mebibytes(ML::kMetaPluginPropertyListBudget) +
                       " the host keeps of one meta-plug-in: the host loads none of its plug-ins");
  // Only a fault is worth a warning here; a nonzero result shows just as the number in the report.
  if (const MetaPluginCall* shutdown = table.shutdown; shutdown && shutdown->finished && shutdown->faultCode != 0)
    warnings.push_back("the shut-down call " + Faulted(*shutdown));
}

// Why the host has no list for a kept plug-in, or empty when it has one.
std::string MissingListWarning(const MetaPluginRow& row) {
  // Goes through the two requests in the order they are made and returns the first reason found.
  // It expects a row whose description succeeded and whose budget mark is already set.
  const MetaPluginCall* size = row.sizeRequest;
  if (!size && row.pastBudget)
    return "the lists before it take more than " + Mebibytes(ML::kMetaPluginPropertyListBudget) +
           ": the host asks for no more of them and keeps no list";
  if (!size || !size->finished) return {};  // the run ended first: its failure says so
  if (size->faultCode != 0) return "the property-list size request " + Faulted(*size) + ": the host keeps no list";
  if (size->result != 0)
    return "the property-list size request fails (result " + std::to_string(size->result) +
           "): the host keeps no list";
  // For a size of 0 or one above the limit the worker makes no second request, so these answers
  // must be judged here and not from listRequest.
  if (size->size == 0) return "the meta-plug-in answers a property-list size of 0: the host keeps no list";
  if (size->size > XKT::kMaxElfReadSize)
    return "the meta-plug-in answers a property-list size of " + std::to_string(size->size) +
           " bytes, more than the " + std::to_string(XKT::kMaxElfReadSize) + " the host takes: it keeps no list";
  const MetaPluginCall* list = row.listRequest;
  if (!list || !list->finished) return {};
  if (list->faultCode != 0) return "the property-list request " + Faulted(*list) + ": the host keeps no list";
  if (list->result != 0)
    return "the property-list request fails (result " + std::to_string(list->result) + "): the host keeps no list";
  // Here the mark means this row's own list: once the budget is passed the worker makes no more
  // size requests, so a later row has already returned at the top.
  if (row.pastBudget)
    return "its property list (" + std::to_string(list->length) + (list->length == 1 ? " byte" : " bytes") +
           ") takes the lists past " + Mebibytes(ML::kMetaPluginPropertyListBudget) + ": the host keeps no list";
  return {};
}

void ReadRow(MetaPluginRow& row, const ExportLookup& findExport) {
  // Rows are created together with their description, so the pointer is set for each of them.
  const MetaPluginCall& description = *row.description;
  // The plug-in stays unkept without a warning, since the failure text tells where the run
  // stopped.
  if (!description.finished) return;
  if (description.faultCode != 0) {
    row.warnings.push_back("its description " + Faulted(description) + ": the host leaves the plug-in out");
    return;
  }
  if (description.result != 0) {
    row.warnings.push_back("its description fails (result " + std::to_string(description.result) +
                           "): the host leaves the plug-in out");
    return;
  }
  // Being kept depends on the description alone; a plug-in whose list is missing or unusable is
  // still kept.
  row.kept = true;
  if (std::string missing = MissingListWarning(row); !missing.empty()) {
    row.warnings.push_back(std::move(missing));
    return;
  }
  // The host keeps the bytes that the list's records take.
  if (!row.listRequest || !row.listRequest->finished || row.listRequest->list.size() != row.listRequest->length ||
      row.listRequest->list.empty())
    return;
  // The test above wants as many bytes as the answer's length says. Hex text that does not decode
  // leaves the list empty while the length stays set, and such a row gets no list.
  row.listBytes = row.listRequest->list;
  // The parsed list is made from a copy, because the raw bytes are needed again: for the facts
  // below and for the filter parameters in the JSON.
  row.pipl = ML::PiPL::Create(std::vector<char>(row.listBytes.begin(), row.listBytes.end()));
  row.facts = DescribeList(*row.pipl, row.listBytes, findExport);
}

// Null says that the call was not made. A call with "finished" false was made but did not return,
// and its result then means nothing.
json CallJson(const MetaPluginCall* call) {
  if (!call) return nullptr;
  json fault = nullptr;
  if (call->faultCode != 0)
    fault = {{"code", call->faultCode}, {"text", FaultText(call->faultCode)}, {"report", call->crashReport}};
  return {{"finished", call->finished}, {"result", call->result}, {"fault", std::move(fault)}};
}

// These words also go into the JSON as the worker's "outcome", so a change here changes that
// output too.
const char* EndText(WorkerEnd end) {
  switch (end) {
    case WorkerEnd::kFinished: return "finished";
    case WorkerEnd::kCrashed: return "crashed";
    case WorkerEnd::kEndedEarly: return "ended early";
    case WorkerEnd::kTimedOut: return "timed out";
    case WorkerEnd::kTooMuchOutput: return "stopped";
    case WorkerEnd::kNotStarted: return "not started";
  }
  return "unknown";
}

// "0 (accepted)", "faulted (...)", "not made".
std::string Outcome(const MetaPluginCall* call, std::string_view success) {
  if (!call) return "not made";
  if (!call->finished) return "did not return";
  if (call->faultCode != 0) return Faulted(*call);
  std::string text = std::to_string(call->result);
  // With "accepted" as the word for success, result 0 reads "0 (accepted)" and result 3 reads "3
  // (failed)"; with an empty word only the number is shown.
  if (!success.empty()) text += call->result == 0 ? " (" + std::string(success) + ")" : " (failed)";
  return text;
}

std::string CountOutcome(const MetaPluginCall* count) {
  // Shows the number claimed and not the result, even when the claim is above the host's bound.
  if (count && count->finished && count->faultCode == 0 && count->result == 0) return std::to_string(count->count);
  return Outcome(count, "");
}

std::string WorkerText(const MetaPluginTable& table) {
  const MetaPluginRun& run = *table.run;
  // This must come before WhereItEnded: a finished run has started its unloading too, and would be
  // said to have ended there.
  if (run.end == WorkerEnd::kFinished) return "finished";
  std::string text = EndText(run.end) + WhereItEnded(run);
  if (!run.endDetail.empty()) text += " (" + run.endDetail + ")";
  return text;
}

// "16777216 bytes claimed, 100 kept", when the two differ; empty otherwise.
std::string ListSizeText(const MetaPluginRow& row) {
  // The test of the list must stay first, as a row without one may have no size request to read.
  if (!row.pipl || row.sizeRequest->size == row.listBytes.size()) return {};
  return std::to_string(row.sizeRequest->size) + " bytes claimed, " + std::to_string(row.listBytes.size()) +
         " kept (the length its records take)";
}

std::string RowHeading(const MetaPluginRow& row) {
  std::string text = std::to_string(row.index);
  // The record holds usable values only after a description that succeeded, so a row left out
  // shows nothing but its index.
  if (!row.kept) return text + " (left out by the host)";
  const MVRPGetPluginParam& record = row.description->record;
  return text + ", type " + std::to_string(record.type) + " (" + Hex32(record.type) + "), private data " +
         Hex8(record.privateData1) + " " + Hex8(record.privateData2);
}

}  // namespace

std::string FaultText(uint32_t code) {
  char hex[16];
  // The prefix, eight digits and the terminating null take 11 bytes of the 16; a code of 5 gives
  // "0x00000005".
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  // The named codes are the four that the worker's filter records. The default takes care of any
  // other number read from the worker's pipe.
  switch (code) {
    case exceptions::kExceptionAccessViolation: return std::string("access violation, ") + hex;
    case exceptions::kExceptionIllegalInstruction: return std::string("illegal instruction, ") + hex;
    case exceptions::kExceptionIntegerDivideByZero: return std::string("integer division by zero, ") + hex;
    case exceptions::kExceptionFloatingPoint: return std::string("floating-point fault, ") + hex;
    default: return std::string("exception ") + hex;
  }
}

MetaPluginTable ReadMetaPluginRun(const MetaPluginRun& run, const MetaPluginFacts& known,
                                  const ExportLookup& findExport) {
  MetaPluginTable table;
  table.run = &run;
  // Leads from a plug-in's index to its row. The list requests come after all the descriptions and
  // skip the plug-ins whose description failed: if 1 of 0, 1 and 2 fails, there are three rows but
  // requests for 0 and 2 only.
  std::map<uint32_t, size_t> rowOf;
  for (const MetaPluginCall& call : run.calls) {
    switch (call.selector) {
      case ML::kMetaPluginSelector_Startup: table.startup = &call; break;
      case ML::kMetaPluginSelector_Shutdown: table.shutdown = &call; break;
      case ML::kMetaPluginSelector_GetPluginCount: table.count = &call; break;
      case ML::kMetaPluginSelector_GetPlugin:
        // Taken before the row is added, the size is the new row's position. A position stays good
        // when the vector moves its rows to grow; a pointer to a row would not.
        rowOf[call.index] = table.plugins.size();
        table.plugins.emplace_back();
        table.plugins.back().index = call.index;
        table.plugins.back().description = &call;
        break;
      case ML::kMetaPluginSelector_GetPiPL:
        // A request for an index that was never described has no row to go to and is dropped.
        if (auto found = rowOf.find(call.index); found != rowOf.end())
          (call.withBuffer ? table.plugins[found->second].listRequest : table.plugins[found->second].sizeRequest) =
              &call;
        break;
      default: break;
    }
  }
  CountListBytes(table);
  for (MetaPluginRow& row : table.plugins) ReadRow(row, findExport);
  AddFileWarnings(table, known);
  table.failure = FailureOf(run);
  return table;
}

size_t CountWarnings(const MetaPluginTable& table) {
  size_t count = table.warnings.size();
  // The facts are filled only for a row with a list, so only then do their warnings count. The
  // failure is no warning and is not part of the sum.
  for (const MetaPluginRow& row : table.plugins) count += row.warnings.size() + (row.pipl ? row.facts.warnings.size() : 0);
  return count;
}

std::string MetaPluginTableText(const MetaPluginTable& table) {
  std::string text;
  const auto line = [&text](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) text += part;
    text += '\n';
  };
  line({"Start-up:\t", Outcome(table.startup, "accepted")});
  line({"Plug-ins:\t", CountOutcome(table.count)});
  line({"Shut-down:\t", Outcome(table.shutdown, "")});
  line({"Worker:\t", WorkerText(table)});
  for (const std::string& warning : table.warnings) line({"Warning:\t", warning});
  text += '\n';
  for (const MetaPluginRow& row : table.plugins) {
    line({"Plug-in:\t", RowHeading(row)});
    if (const std::string size = ListSizeText(row); !size.empty()) line({"List size:\t", size});
    if (row.pipl) {
      // The row's warnings are put ahead of the list's in a copy, which leaves the table unchanged
      // for CountWarnings and the JSON.
      ModuleFacts shown = row.facts;
      shown.warnings.insert(shown.warnings.begin(), row.warnings.begin(), row.warnings.end());
      text += ListText(*row.pipl, shown, false);
    } else {
      // A plug-in that the host leaves out gets no such line, because its heading already says so.
      if (row.kept) line({"List:\t(none)"});
      for (const std::string& warning : row.warnings) line({"Warning:\t", warning});
    }
    text += '\n';
  }
  return text;
}

json MetaPluginTableJson(const MetaPluginTable& table) {
  const MetaPluginRun& run = *table.run;
  json plugins = json::array();
  for (const MetaPluginRow& row : table.plugins) {
    json plugin = {{"index", row.index}, {"description", CallJson(row.description)}, {"kept", row.kept}};
    // For a plug-in left out these members are absent, not null, so a reader has to look at "kept"
    // first.
    if (row.kept) {
      const MVRPGetPluginParam& record = row.description->record;
      plugin["type"] = record.type;
      plugin["privateData1"] = record.privateData1;
      plugin["privateData2"] = record.privateData2;
    }
    // CallJson gives an object or null, so the braces make an array of two, the size request
    // first.
    plugin["listRequests"] = {CallJson(row.sizeRequest), CallJson(row.listRequest)};
    // This is the size the module claimed; "listLength" below is what the records take, as in
    // 16777216 against 100.
    plugin["listSize"] = row.sizeRequest && row.sizeRequest->finished ? json(row.sizeRequest->size) : json(nullptr);
    plugin["listLength"] = Measured(row.listRequest) ? json(row.listRequest->length) : json(nullptr);
    plugin["list"] = row.pipl ? ListJson(*row.pipl, row.listBytes, row.facts) : json(nullptr);
    // The warnings about the list itself are inside "list", so a reader needs both places to see
    // them all.
    plugin["warnings"] = row.warnings;
    plugins.push_back(std::move(plugin));
  }
  json count = CallJson(table.count);
  // Writing a member into a null value would turn it into an object; the test keeps "count" null
  // when the call was not made.
  if (table.count) {
    count["value"] = table.count->count;
    // The same bound as in the worker's own loop, so this is the number of descriptions it set out
    // to ask for; a count call that failed or faulted gives 0.
    count["asked"] = table.count->finished && table.count->faultCode == 0 && table.count->result == 0
                         ? std::min(table.count->count, ML::kMaxPluginsPerMetaPlugin)
                         : 0;
  }
  // Null marks a question that did not arise. "loadError" is null for a module that loaded and
  // also for a load that never returned; "loaded" tells the two apart.
  return {{"worker", {{"outcome", EndText(run.end)}, {"detail", run.endDetail}}},
          {"loaded", run.loaded},
          {"loadError", run.loadFinished && !run.loaded ? json(run.loadFailure) : json(nullptr)},
          {"entryPointFound", run.entryPointFound},
          {"entryPointCallable", run.entryPointFound ? json(run.entryPointCallable) : json(nullptr)},
          {"entryPointNotCallable",
           run.entryPointFound && !run.entryPointCallable ? json(run.entryPointNotCallable) : json(nullptr)},
          {"startup", CallJson(table.startup)},
          {"count", std::move(count)},
          {"plugins", std::move(plugins)},
          {"listBytes", table.listBytes},
          {"overBudget", table.overBudget},
          {"shutdown", CallJson(table.shutdown)}};
}

}  // namespace plugharbor_tool
