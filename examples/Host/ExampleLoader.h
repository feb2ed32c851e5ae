// The example host's own loaders: a plug-in module factory that takes effect
// modules and quick filters, and a meta-plug-in handler for the generator and
// transition plug-ins of a meta-plug-in. A real host has one factory per
// plug-in technology it supports; each remembers the plug-ins it took.
#pragma once

#include <cstdint>
#include <vector>

#include <PlugHarbor/MetaPluginLoader.h>
#include <PlugHarbor/PluginModuleFactory.h>

namespace example_host {

// The factory's GUID: the plug-in cache keeps it as "Plugin Factory Guid" to
// find this factory again at the next start.
// {6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A4B}
inline constexpr GUID kExampleLoaderGuid = {
    0x6F1D2C3B, 0x4A59, 0x4E68, {0x8B, 0x7A, 0x9C, 0x0D, 0x1E, 0x2F, 0x3A, 0x4B}};

// The name of the sub key, below a file's cache key, that holds what the
// factory saved.
inline constexpr char16_t kExampleModuleName[] = u"Example Host Module";

// One plug-in the factory took.
struct TakenPlugin {
  XKT::InterfaceRef<ML::IPlugin> plugin;
  UTF16String entryPointName;  // from its property list, or from the cache
  bool restored = false;       // restored from the cache, not examined
};

// The factory with its first reference; `taken` receives every plug-in it is
// handed and must outlive it (the library keeps the factory until the last
// Shutdown).
XKT::InterfaceRef<ML::IPluginModuleFactory> MakeExampleLoader(std::vector<TakenPlugin>& taken);

// The plug-in types that the example meta-plug-in (Shapes.mvrp) lists.
inline constexpr MVPluginType kGeneratorType = 1;
inline constexpr MVPluginType kTransitionType = 2;

// One plug-in of a meta-plug-in that a handler took.
struct TakenMetaPlugin {
  XKT::ObjectPtr<ML::MetaPluginModule> module;  // keeps the meta-plug-in loaded
  MVRPGetPluginParam record;
};

// Registers the handler for both types; the plug-ins it takes go to `taken`,
// which must outlive every later load.
void RegisterExampleMetaPluginHandlers(std::vector<TakenMetaPlugin>& taken);

}  // namespace example_host
