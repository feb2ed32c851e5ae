#include "ComModule.h"

#include "PlugHarbor/GuardedCalls.h"
#include "kelpcore/Text.h"

namespace ML {

const UTF16String& ComModuleName() {
  static const UTF16String& name = *new UTF16String(u"Com Module");
  return name;
}

const UTF16String& ComRegisterEntryName() {
  static const UTF16String& name = *new UTF16String(u"DllRegisterServer");
  return name;
}

const UTF16String& ComFullPathValueName() {
  static const UTF16String& name = *new UTF16String(u"ComFullPath");
  return name;
}

// True means that the entry exists and was called, not that the registration succeeded.
bool RunComRegisterEntry(IPlugin& plugin) {
  const PluginEntryPoint entry = plugin.GetEntryPoint(ComRegisterEntryName());
  if (entry == nullptr) return false;
  CallComModuleGuarded(entry, plugin.GetTitle());
  return true;
}

namespace {

// Letter case is compared per code point with simple case mapping, as the
// wide-character comparison of module paths always did: a folder "Stra\u00DFe"
// is not the folder "STRASSE", so a server moved between them registers again.
bool SamePathIgnoringCase(const UTF16String& a, const UTF16String& b) {
  return kelpcore::utility::EqualIgnoringSimpleCase(a, b);
}

}  // namespace

// The plug-in must not be empty, since saving and loading dereference it.
ComModule::ComModule(XKT::InterfaceRef<IPlugin> plugin) : mPlugin(std::move(plugin)) {}

XKT::InterfaceRef<ComModule> ComModule::Create(XKT::InterfaceRef<IPlugin> plugin) {
  return XKT::InterfaceRef<ComModule>(new ComModule(std::move(plugin)));
}

int32_t ComModule::AddRef() { return mRefCount.Increment(); }

int32_t ComModule::Release() {
  // The count is kept in a local because the member is gone after the delete.
  const int32_t count = mRefCount.Decrement();
  if (count == 0) delete this;
  return count;
}

XKT::XKTRESULT ComModule::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return XKT::kNoInterface;
  if (iid == IID_IPluginModule || iid == CLSID_ComModule || iid == IID_XKTUnknown) {
    AddRef();
    *out = static_cast<IPluginModule*>(this);
    return XKT::kSuccess;
  }
  *out = nullptr;
  return XKT::kNoInterface;
}

UTF16String ComModule::GetModuleName() { return ComModuleName(); }

int32_t ComModule::SaveToRegistry(XKT::RegistryKey& key, bool* outComplete) {
  IPlugin& plugin = *mPlugin;
  // Storing the path first means that a key that cannot be written ends the method before the
  // entry runs.
  int32_t result = key.SetStringValue(ComFullPathValueName(), plugin.GetFullPath());
  if (result < 0) return result;
  if (RunComRegisterEntry(plugin)) {
    result = key.SetStringValue(ComFullPathValueName(), plugin.GetFullPath());
    if (result < 0) return result;
  }
  // Reached also when the plug-in has no register entry. On the early returns the flag is left
  // untouched.
  if (outComplete != nullptr) *outComplete = true;
  return result;
}

int32_t ComModule::LoadFromRegistry(XKT::RegistryKey& key) {
  UTF16String storedPath;
  const int32_t readResult = key.GetStringValue(ComFullPathValueName(), storedPath);
  if (readResult < 0) return readResult;
  IPlugin& plugin = *mPlugin;
  if (SamePathIgnoringCase(storedPath, plugin.GetFullPath())) return readResult;
  // The file has moved: register it again where it now lies.
  if (!RunComRegisterEntry(plugin)) return readResult;
  // The new path is stored only after the entry was called; without an entry the old path stays,
  // and the next load compares against it again.
  return key.SetStringValue(ComFullPathValueName(), plugin.GetFullPath());
}

XKT::InterfaceRef<ComModule> ComModule::GetSelfRef() { return XKT::InterfaceRef<ComModule>(this); }

}  // namespace ML
