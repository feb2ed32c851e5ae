// The shared implementation of the plug-in description objects: the fields,
// loading the module, entry points, and reading and keeping the PiPL.
#include <utility>

#include "Contract.h"
#include "PiPLCreate.h"
#include "PlugHarbor/Plugin.h"
#include "XKT/StringUtils.h"

namespace ML {

PluginImpl::PluginImpl() = default;
// Members go in reverse order: the module first, the full path last.
PluginImpl::~PluginImpl() = default;

// Loads the module on the first call and keeps it in mModule for later ones. Callers learn of a
// failure only from the empty reference, as the result code is not passed on.
XKT::ObjectPtr<XKT::Module> PluginImpl::Load() {
  // A failed load leaves the reference empty, so the next call tries again.
  if (!mModule && XKT::Module::Load(mFullPath, mModule) < 0) return {};
  return mModule;
}

// Does nothing, so the module stays in mModule after ReleaseResModule, and entry points already
// handed out still have their module behind them.
void PluginImpl::Free() {}

const UTF16String& PluginImpl::GetFullPath() const { return mFullPath; }
UTF16String PluginImpl::GetTitle() const { return mTitle; }
int32_t PluginImpl::GetType() const { return mType; }
int32_t PluginImpl::GetDrawType() const { return mDrawType; }
int32_t PluginImpl::GetVersion() const { return 0; }
XKT::ImmutableString PluginImpl::GetMatchName() const { return mMatchName; }
UTF16String PluginImpl::GetCategory() const { return mCategory; }

PluginEntryPoint PluginImpl::GetEntryPoint(const UTF16String& name) {
  // The returned reference is not needed here: Load leaves its result in mModule, which is tested
  // next.
  Load();
  if (!mModule) return nullptr;
  const std::string narrowName = XKT::StringUtils::ToMultiByte(name);
  return reinterpret_cast<PluginEntryPoint>(mModule->GetProcAddress(narrowName.c_str()));
}

XKT::InterfaceRef<IPiPL> PluginImpl::GetPiPL() {
  // Kept after the first success. If the module could not be loaded, mPiPL stays empty and the
  // next call tries again.
  if (!mPiPL) mPiPL = LoadPiPL();
  if (!mPiPL) return {};
  return XKT::Query<IPiPL>(*mPiPL, IID_IPiPL);
}

XKT::ObjectPtr<XKT::Module> PluginImpl::GetResModule() { return Load(); }

void PluginImpl::ReleaseResModule() { Free(); }

// An empty result means that the module did not load; the outcome of reading the resource is not
// reported.
XKT::InterfaceRef<PiPL> PluginImpl::LoadPiPL() {
  XKT::ObjectPtr<XKT::Module> module = Load();
  if (!module) return {};
  XKT::InterfaceRef<PiPL> pipl = CreateEmptyPiPL();
  pipl->LoadFromResource(*module);
  return pipl;
}

// Has to come before the first successful Load: once mModule is set, a new path no longer changes
// which module is used.
void PluginImpl::SetFullPath(const UTF16String& path) { mFullPath = path; }
void PluginImpl::SetTitle(const UTF16String& title) { mTitle = title; }
void PluginImpl::SetTitle(UTF16String&& title) { mTitle = std::move(title); }
void PluginImpl::SetType(int32_t type) { mType = type; }
void PluginImpl::SetDrawType(int32_t drawType) { mDrawType = drawType; }
void PluginImpl::SetMatchName(const XKT::ImmutableString& matchName) { mMatchName = matchName; }
void PluginImpl::SetCategory(const UTF16String& category) { mCategory = category; }
void PluginImpl::SetCategory(UTF16String&& category) { mCategory = std::move(category); }

// Unlike GetResModule, this never triggers a load; the result is empty until Load has succeeded.
XKT::ObjectPtr<XKT::Module> PluginImpl::GetModuleHandleW() const { return mModule; }

// Copies the descriptive fields only. The other object's module and PiPL are not taken over, so
// this one loads its own on demand.
void PluginImpl::Init(XKT::InterfaceRef<IPlugin> other) {
  if (!other) FailInputContract("inOther != NULL", "Plugin", __LINE__);
  mFullPath = other->GetFullPath();
  mTitle = other->GetTitle();
  mType = other->GetType();
  mDrawType = other->GetDrawType();
  mMatchName = other->GetMatchName();
  mCategory = other->GetCategory();
}

XKT::XKTRESULT PluginImpl::QueryPluginInterface(const GUID& iid, void** out) {
  if (out == nullptr) return XKT::kNoInterface;
  // The pointer handed out is an IPlugin* for each of these ids, IID_PluginImpl included, so the
  // caller must read it back as that type. AddRef gives the caller a reference of its own to
  // release.
  if (iid == IID_IPlugin || iid == IID_PluginImpl || iid == IID_XKTUnknown) {
    AddRef();
    *out = static_cast<IPlugin*>(this);
    return XKT::kSuccess;
  }
  *out = nullptr;
  return XKT::kNoInterface;
}

}  // namespace ML
