// ML::Plugin: a plug-in description with its own reference count.
#include "PlugHarbor/Plugin.h"

namespace ML {

Plugin::Plugin() = default;
Plugin::~Plugin() = default;

XKT::InterfaceRef<Plugin> Plugin::Create() { return XKT::InterfaceRef<Plugin>(new Plugin()); }

int32_t Plugin::AddRef() { return mRefCount.Increment(); }

int32_t Plugin::Release() {
  const int32_t count = mRefCount.Decrement();
  // The count is returned from the local copy because the object, and mRefCount with it, no longer
  // exists after the delete. Code that calls this on its last reference must not touch the object
  // again.
  if (count == 0) delete this;
  return count;
}

XKT::XKTRESULT Plugin::QueryInterface(const GUID& iid, void** out) {
  return QueryPluginInterface(iid, out);
}

XKT::InterfaceRef<Plugin> Plugin::GetSelfRef() { return XKT::InterfaceRef<Plugin>(this); }

}  // namespace ML
