// Asking a counted object for another of its interfaces, or for a weak
// reference to it.
#pragma once

#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"
#include "XKT/WeakReference.h"

namespace ML::detail {

// `object`'s interface `iid` as a counted reference; null when the object
// does not answer it.
template <class T>
XKT::InterfaceRef<T> Query(XKTUnknown& object, const GUID& iid) {
  void* answer = nullptr;
  if (object.QueryInterface(iid, &answer) != XKT::kSuccess || answer == nullptr) return {};
  return XKT::InterfaceRef<T>::Adopt(static_cast<T*>(answer));
}

// A new weak reference to `object`; throws XKT::NullInterfaceException when
// the object is not weak-reference capable.
inline XKT::WeakReference WeakReferenceOf(XKTUnknown& object) {
  return Query<XKT::IWeakReferenceCapable>(object, XKT::IID_IWeakReferenceCapable)
      ->GetWeakReference();
}

}  // namespace ML::detail
