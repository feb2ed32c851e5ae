/*
 * Decides whether a plug-in is a COM server by running its registration entry, and wraps each one
 * that is in a ComModule. RecognizePlugin serves plug-ins not yet known, while CreatePluginModule
 * wraps without running anything. The factory keeps no list of the modules it makes.
 */
#include "ComModuleFactory.h"

#include "ComModule.h"

namespace ML {

XKT::InterfaceRef<ComModuleFactory> ComModuleFactory::Create() {
  return XKT::InterfaceRef<ComModuleFactory>(new ComModuleFactory());
}

int32_t ComModuleFactory::AddRef() { return mRefCount.Increment(); }

int32_t ComModuleFactory::Release() {
  const int32_t count = mRefCount.Decrement();
  // The count is returned from the local copy, since mRefCount is gone after the delete.
  if (count == 0) delete this;
  return count;
}

XKT::XKTRESULT ComModuleFactory::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return XKT::kNoInterface;
  if (iid == IID_IPluginModuleFactory || iid == CLSID_ComModuleFactory || iid == IID_XKTUnknown) {
    // Counted before the pointer is handed out; the caller owes one Release.
    AddRef();
    *out = static_cast<IPluginModuleFactory*>(this);
    return XKT::kSuccess;
  }
  *out = nullptr;
  return XKT::kNoInterface;
}

XKT::InterfaceRef<IPluginModule> ComModuleFactory::CreatePluginModule(
    XKT::InterfaceRef<IPlugin> plugin) {
  return ComModule::Create(std::move(plugin));
}

XKT::InterfaceRef<IPluginModule> ComModuleFactory::RecognizePlugin(
    XKT::InterfaceRef<IPlugin> plugin, int32_t /*index*/, int32_t* status) {
  // An entry that faults still counts as registered; false means it was absent or the file did not
  // load.
  const bool registered = RunComRegisterEntry(*plugin);
  if (status != nullptr)
    *status = registered ? kRecognizeStatus_Recognized : kRecognizeStatus_NotRecognized;
  if (!registered) return {};
  return ComModule::Create(std::move(plugin));
}

void ComModuleFactory::AddPluginModule(XKT::InterfaceRef<IPluginModule> /*module*/) {}

XKT::InterfaceRef<ComModuleFactory> ComModuleFactory::GetSelfRef() {
  return XKT::InterfaceRef<ComModuleFactory>(this);
}

}  // namespace ML
