// Plug-in module factories: the loaders of the plug-in technologies.
//
// For every plug-in module file that the loader opens, it asks each
// registered factory whether the plug-in is of the factory's kind. A factory
// that recognises it returns a plug-in module: an object that holds what the
// factory needs to remember about the plug-in and that stores itself in the
// plug-in cache and restores itself from it. The GUID under which a factory
// is registered is what the cache keeps ("Plugin Factory Guid") to find the
// factory again on the next start without asking every factory.
//
// Probing order: the loader asks the factories in ascending GUID order, the
// less-than order of kelpcore::utility::Guid, not in the order they were
// registered. That order compares Data1, then Data2, then Data3 as unsigned
// numbers, then the eight Data4 bytes one by one; it equals the order of the
// upper-case registry texts ("{XXXXXXXX-XXXX-...}") compared character by
// character. It is NOT the order of the 16 bytes as they lie in memory:
// Data1, Data2 and Data3 are stored little-endian, so {00000100-...} comes
// after {00000001-...} although its first byte is the smaller one.
//
// The order of the virtual operations of each interface is part of the
// contract with the host; new operations go after the last one only.
#pragma once

#include <cstdint>

#include "PlugHarbor/Export.h"
#include "PlugHarbor/Plugin.h"
#include "WinTypes.h"
#include "XKT/InterfaceRef.h"
#include "XKT/Registry.h"
#include "XKT/Unknown.h"
#include "kelpcore/Guid.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// {93A4108C-A51F-4E6B-AECE-45FA4751BADD}
inline constexpr GUID IID_IPluginModule = {
    0x93A4108C, 0xA51F, 0x4E6B, {0xAE, 0xCE, 0x45, 0xFA, 0x47, 0x51, 0xBA, 0xDD}};
// {04ACE1E9-EDAA-454D-A2CA-E0D3552F784F}
inline constexpr GUID IID_IPluginModuleFactory = {
    0x04ACE1E9, 0xEDAA, 0x454D, {0xA2, 0xCA, 0xE0, 0xD3, 0x55, 0x2F, 0x78, 0x4F}};

// What IPluginModuleFactory::RecognizePlugin writes to its status.
enum RecognizeStatus : int32_t {
  // Not of this factory's kind; no module.
  kRecognizeStatus_NotRecognized = 0,
  // Recognised, and the factory has a further module for the same plug-in:
  // the caller asks again with the index plus 1.
  kRecognizeStatus_RecognizedMore = 1,
  // Recognised; this is the last module.
  kRecognizeStatus_Recognized = 2,
};

// What a factory remembers about one plug-in. Implementations answer
// QueryInterface for IID_IPluginModule, their class identifier and
// IID_XKTUnknown.
class PLUGHARBOR_EXPORT IPluginModule : public XKTUnknown {
 public:
  // The name of the sub key, below the plug-in file's cache key, that holds
  // this module's state.
  virtual UTF16String GetModuleName() = 0;
  // Writes the module's state into `key` (open for writing). Sets
  // *outComplete to true when everything was written; the caller sets it to
  // false before the call. Negative on failure.
  virtual int32_t SaveToRegistry(XKT::RegistryKey& key, bool* outComplete) = 0;
  // Restores the module's state from `key`. Negative on failure.
  virtual int32_t LoadFromRegistry(XKT::RegistryKey& key) = 0;
};

// The loader of one plug-in technology. Implementations answer
// QueryInterface for IID_IPluginModuleFactory, their class identifier and
// IID_XKTUnknown.
class PLUGHARBOR_EXPORT IPluginModuleFactory : public XKTUnknown {
 public:
  // An empty module of this factory's kind for a plug-in that the cache says
  // is this factory's, made without examining the plug-in; the caller then
  // has it read its state with LoadFromRegistry.
  virtual XKT::InterfaceRef<IPluginModule> CreatePluginModule(
      XKT::InterfaceRef<IPlugin> plugin) = 0;
  // Examines the plug-in and writes a RecognizeStatus to *status; returns
  // the module for `index` when the status is not 0, else an empty
  // reference. `index` counts this factory's calls for the same plug-in,
  // from 0.
  virtual XKT::InterfaceRef<IPluginModule> RecognizePlugin(XKT::InterfaceRef<IPlugin> plugin,
                                                           int32_t index, int32_t* status) = 0;
  // Hands the factory a ready module that it made (just recognised and
  // cached, or just restored); the factory may keep it.
  virtual void AddPluginModule(XKT::InterfaceRef<IPluginModule> module) = 0;
};

// Registers `inFactory` under `guid`; the registry keeps its own reference
// until the library's last shut-down. When `guid` is taken the factory
// registered first stays and `inFactory` is not kept (the caller is not
// told). May be called before or after ML::PlugHarbor::Initialize, but not
// while plug-ins are loading, starting or shutting down: the registry has
// no lock.
//
// An empty `inFactory` fails the input contract "inFactory != NULL": the
// host's contract report, then kelpcore::config::HostError (an
// XKT::Exception) is thrown and nothing is registered.
PLUGHARBOR_EXPORT void RegisterPluginModuleFactory(
    const kelpcore::utility::Guid& guid, XKT::InterfaceRef<IPluginModuleFactory> inFactory);

}  // namespace ML
