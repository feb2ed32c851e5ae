// A loaded meta-plug-in: a module file (".mvrp") that carries several
// plug-ins, possibly of different types, and describes each of them through
// its one entry "MVMetaPlugin" (selectors in PlugHarbor/MetaPluginParams.h).
//
// The object exists only for a meta-plug-in that accepted the start-up
// call; it is shared through XKT::ObjectPtr and, when the last reference
// goes, sends the shut-down call and unloads the file. Every call into the
// meta-plug-in goes through the crash guard: a fault is reported once,
// naming the module's file, and counts as a failed call. What a
// meta-plug-in answers is bounded: the plug-ins asked for
// (kMaxPluginsPerMetaPlugin) and the bytes its property lists keep
// (kMetaPluginPropertyListBudget).
//
// Threads: a module is loaded, enumerated and cached on one thread; after
// that, any thread holding a reference may read its PiPLs.
#pragma once

#include <cstddef>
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

// The most plug-ins that one meta-plug-in is asked to describe. A module
// that claims more has only its first this many described.
inline constexpr uint32_t kMaxPluginsPerMetaPlugin = 4096;
// The most bytes that the property lists one meta-plug-in hands over may
// take together (each counted at the length its records take).
inline constexpr size_t kMetaPluginPropertyListBudget = 64u * 1024 * 1024;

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
  //
  // The start-up call is guarded like every later one: a fault there is
  // reported (kind "MetaPlugin", the file's name) and the module is not
  // used (-1). An "MVMetaPlugin" that is not a function in an executable
  // segment of the module (a variable of that name) is never called (-1).
  static int32_t Load(const UTF16String& inPluginPath, XKT::ObjectPtr<MetaPluginModule>& out);
  // Why Load did not use a module, when people should know.
  struct Refusal {
    // A sentence for the loading log (its entry is no function, its
    // start-up faulted); empty otherwise.
    UTF16String reason;
    // The start-up call faulted (and was reported).
    bool faulted = false;
  };
  // The same; `refusal` is reset and then filled as above.
  static int32_t Load(const UTF16String& inPluginPath, XKT::ObjectPtr<MetaPluginModule>& out,
                      Refusal& refusal);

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
  // At most the first kMaxPluginsPerMetaPlugin indexes are asked for.
  void EnumeratePlugins(std::vector<MVRPGetPluginParam>& records);
  // The same; `claimedCount` receives the count the meta-plug-in answered
  // (0 when the count call failed), which may be above the indexes asked.
  void EnumeratePlugins(std::vector<MVRPGetPluginParam>& records, uint32_t& claimedCount);
  // Appends to the PiPL cache one entry per record, in the records' order:
  // the property list of the plug-in that the record's index names, or an
  // empty entry when the meta-plug-in gives none (a failed call, a size of
  // 0, or a size above XKT::kMaxElfReadSize, which is never asked for
  // again). Each list is kept at the length its header and records take,
  // whatever size the meta-plug-in claimed. Each call appends. Answers
  // false once the lists of this module (over every call) take more than
  // kMetaPluginPropertyListBudget: the list that passed it and every later
  // one are then empty entries, and no more are asked for.
  bool CachePiPLs(const std::vector<MVRPGetPluginParam>& records);
  // A new reference to the PiPL cached at position `i` (counted over every
  // CachePiPLs call), or an empty one when that entry is empty or `i` is
  // past the end.
  XKT::InterfaceRef<IPiPL> GetPiPL(unsigned int i) const;
  // Whether a call into the meta-plug-in has faulted (and was reported).
  bool Faulted() const { return mFaulted; }

 private:
  int32_t CallGuarded(int32_t selector, void* parameter);
  XKT::InterfaceRef<IPiPL> FetchPiPL(uint32_t index);

  XKT::ObjectPtr<XKT::Module> mModule;
  MetaPluginEntryPoint mEntryPoint;
  std::vector<XKT::InterfaceRef<IPiPL>> mPiPLs;
  size_t mPiPLBytes = 0;
  bool mFaulted = false;
};

}  // namespace ML
