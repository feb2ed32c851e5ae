// The meta-plug-in loader: the process-wide table of handlers by plug-in
// type, and the driver that loads one meta-plug-in file and hands each of
// its plug-ins to the handler for its type.
//
// The library registers no handlers itself; the host's other components do,
// before loading starts. The table has no lock: registrations must not
// overlap a LoadPlugin, and LoadPlugin runs on the thread that scans.
#pragma once

#include <map>
#include <vector>

#include "PlugHarbor/Export.h"
#include "PlugHarbor/MetaPluginModule.h"
#include "PlugHarbor/MetaPluginParams.h"
#include "PlugHarbor/PluginOutcomes.h"
#include "XKT/InterfaceRef.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// Takes over one plug-in of a meta-plug-in. `module` is the handler's own
// reference: keeping it keeps the meta-plug-in loaded. `record` is the
// meta-plug-in's description of the plug-in; it lives only during the call.
using MetaPluginHandlerFunction = void (*)(XKT::ObjectPtr<MetaPluginModule> module,
                                           const MVRPGetPluginParam& record);

// What one load of a meta-plug-in file found, for a host's outcome reports.
struct MetaPluginLoadReport {
  // The module started and its plug-ins went to their handlers.
  bool used = false;
  // A call into the meta-plug-in faulted (each fault was reported).
  bool faulted = false;
  // Why the module was not used, or which bound it passed, as the loading
  // log says it; empty when there is nothing to say.
  UTF16String reason;
  // The plug-ins it described, in order.
  std::vector<PlugHarbor::MetaPluginEntryReport> plugins;
};

class PLUGHARBOR_EXPORT MetaPluginLoader {
 public:
  // The single loader, constructed with an empty table when the library is
  // loaded.
  static MetaPluginLoader& Instance();

  // Adds `inHandler` for `type`. When the type has a handler already, the
  // table stays as it is: the first registration for a type wins. A null
  // handler fails the input contract "inHandler != NULL" (the contract
  // report, then kelpcore::config::HostError) and registers nothing.
  static void RegisterMetaPluginHandlerFunction(MVPluginType type,
                                                MetaPluginHandlerFunction inHandler);

  // Loads the meta-plug-in at `path`, lists its plug-ins, caches their
  // PiPLs and calls, in list order, the handler of each plug-in's type with
  // a new reference to the module; a plug-in whose type has no handler is
  // skipped. A file that does not load, has no entry or refuses the
  // start-up is skipped without notice. The loading log says why a module
  // is not used otherwise (an entry that is no function, a fault in its
  // start-up call, property lists past kMetaPluginPropertyListBudget, whose
  // plug-ins then reach no handler) and when it claims more than
  // kMaxPluginsPerMetaPlugin plug-ins (only the first that many are
  // described). The path's input contracts are MetaPluginModule::Load's,
  // and their exception passes through, as do a handler's exceptions.
  // Returns with the loader's own reference released: a module no handler
  // kept is shut down and unloaded by then.
  void LoadPlugin(const UTF16String& path);
  // The same, and fills `report` (emptied first).
  void LoadPlugin(const UTF16String& path, MetaPluginLoadReport& report);

  MetaPluginLoader(const MetaPluginLoader&) = delete;
  MetaPluginLoader& operator=(const MetaPluginLoader&) = delete;

 private:
  MetaPluginLoader();
  ~MetaPluginLoader();

  static MetaPluginLoader& sInstance;  // never destroyed
  std::map<MVPluginType, MetaPluginHandlerFunction> mHandlers;
};

}  // namespace ML
