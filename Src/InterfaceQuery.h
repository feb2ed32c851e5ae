// Asking a counted object for another of its interfaces.
#pragma once

#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"

namespace ML::detail {

// `object`'s interface `iid` as a counted reference; null when the object
// does not answer it.
template <class T>
XKT::InterfaceRef<T> Query(XKTUnknown& object, const GUID& iid) {
  void* answer = nullptr;
  if (object.QueryInterface(iid, &answer) != XKT::kSuccess || answer == nullptr) return {};
  return XKT::InterfaceRef<T>::Adopt(static_cast<T*>(answer));
}

}  // namespace ML::detail
