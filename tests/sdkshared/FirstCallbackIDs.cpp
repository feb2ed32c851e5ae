// Prints the first two callback instance IDs that a freshly loaded
// libplugharbor.so issues, separated by a space.
#include <cstdio>

#include "PlugHarbor/CallbackInstanceIDs.h"
#include "XKT/WeakReference.h"

namespace {
class Object : public XKT::WeakReferenceCapableObject<Object> {};
}  // namespace

int main() {
  XKT::InterfaceRef<XKTUnknown> object(static_cast<XKT::IWeakReferenceCapable*>(new Object));
  const int32_t first = ML::CreateUniqueCallbackInstanceID(object);
  const int32_t second = ML::CreateUniqueCallbackInstanceID(object);
  std::printf("%d %d\n", first, second);
  ML::ClearCallbackInstanceIDMap();
  return 0;
}
