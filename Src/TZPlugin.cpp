// ML::TZPlugin: an effect module's description, whose resources come from
// its translated resource file when there is one.
#include "PiPLCreate.h"
#include "PlugHarbor/Plugin.h"
#include "TZPluginResourcePath.h"
#include "XKT/CriticalSection.h"
#include "XKT/PathUtils.h"

namespace ML {
namespace {

// Guards the resource module and its use count of every TZPlugin.
XKT::CriticalSection gResModuleLock;

}  // namespace

TZPlugin::TZPlugin() = default;
// The resource module goes before the ML::PluginImpl part.
TZPlugin::~TZPlugin() = default;

XKT::InterfaceRef<TZPlugin> TZPlugin::Create() { return XKT::InterfaceRef<TZPlugin>(new TZPlugin()); }

int32_t TZPlugin::AddRef() { return mRefCount.Increment(); }

int32_t TZPlugin::Release() {
  const int32_t count = mRefCount.Decrement();
  if (count == 0) delete this;
  return count;
}

XKT::XKTRESULT TZPlugin::QueryInterface(const GUID& iid, void** out) {
  return QueryPluginInterface(iid, out);
}

XKT::InterfaceRef<TZPlugin> TZPlugin::GetSelfRef() { return XKT::InterfaceRef<TZPlugin>(this); }

XKT::ObjectPtr<XKT::Module> TZPlugin::GetResModule() {
  XKT::CriticalSectionLock lock(gResModuleLock);
  if (!mResModule) {
    UTF16String path = TranslatedResourcePath(GetFullPath());
    if (!XKT::PathUtils::ExistsOnDisk(path)) path = GetFullPath();
    XKT::Module::Load(path, mResModule);
    // Both empty: neither file loaded yet, so give the module itself a try.
    if (mResModule == GetModuleHandleW()) Load();
  }
  ++mResModuleUseCount;
  return mResModule;
}

void TZPlugin::ReleaseResModule() {
  XKT::CriticalSectionLock lock(gResModuleLock);
  if (mResModuleUseCount-- != 1) return;
  if (mResModule == GetModuleHandleW()) Free();
  mResModule.reset();
}

XKT::InterfaceRef<PiPL> TZPlugin::LoadPiPL() {
  const UTF16String path = TranslatedResourcePath(GetFullPath());
  if (XKT::PathUtils::ExistsOnDisk(path)) {
    XKT::ObjectPtr<XKT::Module> resources;
    if (XKT::Module::Load(path, resources) >= 0) {
      XKT::InterfaceRef<PiPL> pipl = CreateEmptyPiPL();
      pipl->LoadFromResource(*resources);
      return pipl;
    }
  }
  return PluginImpl::LoadPiPL();
}

}  // namespace ML
