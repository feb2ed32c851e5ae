// A COM module: the cached state of one self-registering plug-in, the full
// path at which its "DllRegisterServer" entry last ran. It lives in the
// sub key "Com Module" of the plug-in file's cache key as the string value
// "ComFullPath". The entry runs again only when the file is found at another
// path (compared without regard to letter case).
#pragma once

#include <cstdint>

#include "PlugHarbor/PluginModuleFactory.h"

namespace ML {

// {E3A5A86B-2308-4934-8E97-1B248210AFA6}
inline constexpr GUID CLSID_ComModule = {
    0xE3A5A86B, 0x2308, 0x4934, {0x8E, 0x97, 0x1B, 0x24, 0x82, 0x10, 0xAF, 0xA6}};

// The module's name, its self-registration entry and its registry value.
const UTF16String& ComModuleName();         // "Com Module"
const UTF16String& ComRegisterEntryName();  // "DllRegisterServer"
const UTF16String& ComFullPathValueName();  // "ComFullPath"

// Counted with interlocked operations; used on the loading thread. Keeps one
// reference to its plug-in until it is destroyed.
class ComModule final : public IPluginModule {
 public:
  // A new module holding `plugin` (which may be empty), with its first
  // reference.
  static XKT::InterfaceRef<ComModule> Create(XKT::InterfaceRef<IPlugin> plugin);

  int32_t AddRef() override;
  int32_t Release() override;
  // IID_IPluginModule, CLSID_ComModule and IID_XKTUnknown.
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;

  // "Com Module".
  UTF16String GetModuleName() override;
  // For a plug-in just recognised: writes "ComFullPath" = the plug-in's full
  // path, runs "DllRegisterServer" (when the plug-in has it) under the crash
  // guard, writes the path again, then sets *outComplete (when not null) and
  // returns the last write's result. A failed write returns its negative
  // result at once and leaves *outComplete alone; the first one fails before
  // anything is run.
  int32_t SaveToRegistry(XKT::RegistryKey& key, bool* outComplete) override;
  // For a plug-in restored from the cache: reads "ComFullPath" (a failed
  // read returns its result). When it names the plug-in's current path, in
  // any letter case, nothing runs and the read's result is returned. When
  // the file has moved and has "DllRegisterServer", the entry runs under the
  // crash guard and the new path is written (the write's result is
  // returned); without the entry the move is accepted as it is.
  int32_t LoadFromRegistry(XKT::RegistryKey& key) override;

  // A new counted reference to this module.
  virtual XKT::InterfaceRef<ComModule> GetSelfRef();

  // The plug-in this module holds, for the factory and for tests.
  const XKT::InterfaceRef<IPlugin>& GetPlugin() const { return mPlugin; }

 private:
  explicit ComModule(XKT::InterfaceRef<IPlugin> plugin);
  ~ComModule() override = default;

  XKT::RefCount mRefCount;
  XKT::InterfaceRef<IPlugin> mPlugin;
};

// Runs `plugin`'s "DllRegisterServer" under the crash guard, reported with
// the plug-in's title; false (and nothing run) when it has none or its file
// cannot be loaded.
bool RunComRegisterEntry(IPlugin& plugin);

}  // namespace ML
