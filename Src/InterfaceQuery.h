// Asking a counted object for another of its interfaces, or for a weak
// reference to it.
#pragma once

#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"
#include "XKT/WeakReference.h"

namespace ML::detail {

using XKT::Query;

// A new weak reference to `object`; throws XKT::NullInterfaceException when
// the object is not weak-reference capable.
inline XKT::WeakReference WeakReferenceOf(XKTUnknown& object) {
  return Query<XKT::IWeakReferenceCapable>(object, XKT::IID_IWeakReferenceCapable)
      ->GetWeakReference();
}

}  // namespace ML::detail
