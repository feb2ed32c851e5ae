// The meta-plug-in handler table and the load of one meta-plug-in file.
#include "PlugHarbor/MetaPluginLoader.h"

#include <vector>

#include "Contract.h"
#include "LoaderLog.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kOverBudget[] =
    u"The property lists of the meta plugin take more than 64 MiB, so its plugins will not be loaded.";

UTF16String Decimal(uint32_t number) { return kelpcore::utility::AsciiToUTF16(std::to_string(number)); }

UTF16String TooManyPlugins(uint32_t claimed) {
  return u"The meta plugin claims " + Decimal(claimed) + u" plugins, more than " +
         Decimal(kMaxPluginsPerMetaPlugin) + u", so only the first " + Decimal(kMaxPluginsPerMetaPlugin) +
         u" will be loaded.";
}

// The host's view of each listed plug-in: its index and what its property
// list says.
void DescribeRecords(const MetaPluginModule& module, const std::vector<MVRPGetPluginParam>& records,
                     std::vector<PlugHarbor::MetaPluginEntryReport>& plugins) {
  plugins.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    PlugHarbor::MetaPluginEntryReport entry;
    entry.index = static_cast<int32_t>(records[i].index);
    // The position is asked for, not the plug-in's own index, because CachePiPLs stores list i for
    // records[i]. If plug-in 1 of 3 fails its description, records[1] has index 2 but its list is
    // at position 1. A plug-in without a list still gets an entry, with only the index filled.
    if (const XKT::InterfaceRef<IPiPL> pipl = module.GetPiPL(static_cast<unsigned>(i))) {
      entry.kind = static_cast<uint32_t>(pipl->GetKind());
      entry.name = pipl->GetName();
      entry.matchName = pipl->GetMatchName().ToString();
    }
    plugins.push_back(std::move(entry));
  }
}

}  // namespace

// Never destroyed: a handler table that plug-in code may outlive.
MetaPluginLoader& MetaPluginLoader::sInstance = *new MetaPluginLoader;

MetaPluginLoader::MetaPluginLoader() = default;
MetaPluginLoader::~MetaPluginLoader() = default;

MetaPluginLoader& MetaPluginLoader::Instance() { return sInstance; }

void MetaPluginLoader::RegisterMetaPluginHandlerFunction(MVPluginType type,
                                                         MetaPluginHandlerFunction inHandler) {
  if (!inHandler) FailInputContract("inHandler != NULL", "MetaPluginLoader", __LINE__);
  sInstance.mHandlers.emplace(type, inHandler);  // keeps the first handler of a type
}

void MetaPluginLoader::LoadPlugin(const UTF16String& path) {
  MetaPluginLoadReport report;
  LoadPlugin(path, report);
}

void MetaPluginLoader::LoadPlugin(const UTF16String& path, MetaPluginLoadReport& report) {
  report = MetaPluginLoadReport();
  XKT::ObjectPtr<MetaPluginModule> module;
  MetaPluginModule::Refusal refusal;
  const int32_t loaded = MetaPluginModule::Load(path, module, refusal);
  // A load can fail without a reason, as when the entry point is absent or startup returns
  // non-zero; nothing is logged here then.
  if (!refusal.reason.empty()) LogLine(refusal.reason);
  report.reason = std::move(refusal.reason);
  report.faulted = refusal.faulted;
  if (loaded < 0) return;

  std::vector<MVRPGetPluginParam> records;
  uint32_t claimed = 0;
  module->EnumeratePlugins(records, claimed);
  // `claimed` is the plug-in's raw answer, while `records` has already been cut to the limit, so
  // this only reports the excess and the load goes on.
  if (claimed > kMaxPluginsPerMetaPlugin) {
    report.reason = TooManyPlugins(claimed);
    LogLine(report.reason);
  }
  // Must come before DescribeRecords and the handlers, since GetPiPL only reads what was cached
  // here. Going over the budget drops the whole file: no handler runs, and this reason replaces
  // one about too many plug-ins.
  const bool withinBudget = module->CachePiPLs(records);
  report.faulted = module->Faulted();
  if (!withinBudget) {
    report.reason = kOverBudget;
    LogLine(report.reason);
    return;
  }
  // Set before the handlers run, so a file whose types have no handler, or that faults later,
  // still counts as used.
  report.used = true;
  DescribeRecords(*module, records, report.plugins);
  for (const MVRPGetPluginParam& record : records) {
    const auto handler = mHandlers.find(record.type);
    if (handler != mHandlers.end()) handler->second(module, record);
  }
  // Read again because calls into the module during the handlers can fault after the first
  // reading. A fault in the shutdown call that follows comes too late for the report.
  report.faulted = module->Faulted();
  // `module` goes last: when no handler kept it, this shuts the
  // meta-plug-in down and unloads it.
}

}  // namespace ML
