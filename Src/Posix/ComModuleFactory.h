// The COM module factory: recognises a plug-in module that is a COM server
// by its self-registration export "DllRegisterServer", runs that entry under
// the crash guard, and makes an ML::ComModule for the plug-in. The library
// registers one at start-up under CLSID_ComModuleFactory.
#pragma once

#include <cstdint>

#include "PlugHarbor/PluginModuleFactory.h"

namespace ML {

// {3234144E-DAA1-4641-A208-5B906F36DEA4}: the class identifier, and the
// factory's key in the factory registry (so the "Plugin Factory Guid" of
// every COM module in the plug-in cache).
inline constexpr GUID CLSID_ComModuleFactory = {
    0x3234144E, 0xDAA1, 0x4641, {0xA2, 0x08, 0x5B, 0x90, 0x6F, 0x36, 0xDE, 0xA4}};

// Counted with interlocked operations; used on the loading thread. Made with
// Create; it destroys itself when its count returns to 0.
class ComModuleFactory final : public IPluginModuleFactory {
 public:
  // A new factory with its first reference.
  static XKT::InterfaceRef<ComModuleFactory> Create();

  int32_t AddRef() override;
  int32_t Release() override;
  // IID_IPluginModuleFactory, CLSID_ComModuleFactory and IID_XKTUnknown.
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;

  // A ComModule holding `plugin` (an empty one is kept as empty); nothing of
  // the plug-in is run.
  XKT::InterfaceRef<IPluginModule> CreatePluginModule(XKT::InterfaceRef<IPlugin> plugin) override;
  // Looks up "DllRegisterServer" (loading the module file). Without it (also
  // when the file cannot be loaded): status 0 and no module. With it: runs
  // the entry once under the crash guard, reported with the plug-in's title
  // (a fault is reported and changes nothing else), then status 2 and a
  // ComModule for the plug-in. Never answers 1; `index` is not used. A null
  // `status` is not written. Throws XKT::NullInterfaceException for an
  // empty `plugin`.
  XKT::InterfaceRef<IPluginModule> RecognizePlugin(XKT::InterfaceRef<IPlugin> plugin, int32_t index,
                                                   int32_t* status) override;
  // Keeps nothing.
  void AddPluginModule(XKT::InterfaceRef<IPluginModule> module) override;

  // A new counted reference to this factory.
  virtual XKT::InterfaceRef<ComModuleFactory> GetSelfRef();

 private:
  ComModuleFactory() = default;
  ~ComModuleFactory() override = default;

  XKT::RefCount mRefCount;
};

}  // namespace ML
