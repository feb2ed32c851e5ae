// A loaded meta-plug-in: a module file (".mvrp") that carries several
// plug-ins, possibly of different types, and describes each of them through
// its one entry "MVMetaPlugin" (selectors in PlugHarbor/MetaPluginParams.h).
//
// The object exists only for a meta-plug-in that accepted the start-up
// call; it is shared through XKT::ObjectPtr and, when the last reference
// goes, sends the shut-down call and unloads the file. Every call into the
// meta-plug-in after the start-up goes through the crash guard: a fault is
// reported once, naming the module's file, and counts as a failed call.
//
// Threads: a module is loaded, enumerated and cached on one thread; after
// that, any thread holding a reference may read its PiPLs.
#pragma once

#include <cstdint>
#include <vector>

#include "PlugHarbor/Export.h"
#include "PlugHarbor/GuardedCalls.h"
#include "PlugHarbor/MetaPluginParams.h"
#include "PlugHarbor/PiPL.h"
#include "XKT/InterfaceRef.h"
#include "XKT/Module.h"
#include "kelpcore/StringTypes.h"

namespace ML {

class PLUGHARBOR_EXPORT MetaPluginModule {
  struct PrivateTag {};

 public:
  // Loads the file at `inPluginPath`, finds "MVMetaPlugin" and calls its
  // start-up selector with XKT::GetLanguageID(). Returns 0 and sets `out`
  // (whatever it held is released); otherwise returns the module loader's
  // negative result, or -1 when the entry is missing or refused the
  // start-up, and `out` is left as it was; the file is unloaded again.
  // Input contracts: the path is not empty and its extension is ".mvrp"
  // exactly (in case too); a violation reports the contract and throws
  // kelpcore::config::HostError.
  static int32_t Load(const UTF16String& inPluginPath, XKT::ObjectPtr<MetaPluginModule>& out);

  // For Load only (the tag is private). Input contracts: both non-null.
  MetaPluginModule(PrivateTag, XKT::ObjectPtr<XKT::Module> inModule,
                   MetaPluginEntryPoint inEntryPoint);
  // Sends the shut-down selector (its result ignored), releases the cached
  // PiPLs, then the module.
  ~MetaPluginModule();
  MetaPluginModule(const MetaPluginModule&) = delete;
  MetaPluginModule& operator=(const MetaPluginModule&) = delete;

  // Appends, in index order, the record of every plug-in that describes
  // itself. A failed count call appends nothing; a plug-in whose
  // description fails is left out and the others follow.
  void EnumeratePlugins(std::vector<MVRPGetPluginParam>& records);
  // Appends to the PiPL cache one entry per record, in the records' order:
  // the property list of the plug-in that the record's index names, or an
  // empty entry when the meta-plug-in gives none (a failed call, a size of
  // 0, or a size above XKT::kMaxElfReadSize, which is never asked for
  // again). Each call appends.
  void CachePiPLs(const std::vector<MVRPGetPluginParam>& records);
  // A new reference to the PiPL cached at position `i` (counted over every
  // CachePiPLs call), or an empty one when that entry is empty or `i` is
  // past the end.
  XKT::InterfaceRef<IPiPL> GetPiPL(unsigned int i) const;

 private:
  int32_t CallGuarded(int32_t selector, void* parameter) const;
  XKT::InterfaceRef<IPiPL> FetchPiPL(uint32_t index) const;

  XKT::ObjectPtr<XKT::Module> mModule;
  MetaPluginEntryPoint mEntryPoint;
  std::vector<XKT::InterfaceRef<IPiPL>> mPiPLs;
};

}  // namespace ML
