// The process-wide registry of plug-in module factories, keyed by GUID, as
// the per-file load decision uses it: find the factory that a cached module
// names, and probe every factory, in ascending GUID order (see
// PlugHarbor/PluginModuleFactory.h for what that order is), with a plug-in.
//
// Filled by ML::RegisterPluginModuleFactory and by the start-up step
// InitializePluginLoaderRegistry (the COM module factory), emptied by the
// shut-down step ShutdownPluginLoaderRegistry. There is no lock: none of
// these may overlap another.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "PlugHarbor/PluginModuleFactory.h"

namespace ML {

using PluginModuleFactoryRef = XKT::InterfaceRef<IPluginModuleFactory>;

// The factory registered under `guid`, or an empty reference.
PluginModuleFactoryRef FindPluginModuleFactory(const kelpcore::utility::Guid& guid);

// Every registered factory with its GUID, in ascending GUID order. A
// snapshot: registrations made while the caller walks it do not change it.
std::vector<std::pair<kelpcore::utility::Guid, PluginModuleFactoryRef>> PluginModuleFactories();

// Called for each answer of a factory with a non-zero status: the factory's
// GUID, the factory, and the module it returned (empty only when a factory
// breaks its contract and answers a status without a module).
using RecognizedModuleHandler =
    std::function<void(const kelpcore::utility::Guid& guid, IPluginModuleFactory& factory,
                       XKT::InterfaceRef<IPluginModule> module)>;

// Asks every factory, in ascending GUID order, to recognise `plugin`. Each
// factory is called with the index 0 and, while it answers status 1, again
// with the next index; status 2 (or 0) ends its turn and the next factory is
// asked. `onRecognized` runs after every call that answered 1 or 2, before
// the next call. Exceptions from the factories and from `onRecognized` pass
// on to the caller. Returns how many modules were recognised.
int32_t ProbePluginModuleFactories(const XKT::InterfaceRef<IPlugin>& plugin,
                                   const RecognizedModuleHandler& onRecognized);

}  // namespace ML
