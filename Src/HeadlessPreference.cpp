/*
 * Reads one Boolean preference from the back end, answering true whenever no usable value can be
 * had.
 */
#include "HeadlessPreference.h"

#include "BE/Backend.h"
#include "BE/SerializeableValue.h"
#include "XKT/ImmutableString.h"

namespace ML {

bool HeadlessHostLoadsExporters() {
  const XKT::InterfaceRef<BE::IBackend> backend = BE::GetBackend();
  const XKT::InterfaceRef<BE::IPropertyInterface> properties = BE::GetPropertyInterface(backend.GetRaw());
  if (!properties) return true;
  properties->PrepareRead();
  // Built on the first call that gets this far and then reused.
  static const XKT::ImmutableString key =
      XKT::ImmutableString::CreateStatic(BE::kPrefsMvProHeadlessLoadExporters);
  BE::SerializeableValue<bool> value(true);
  try {
    // The true given to the constructor is not relied on here; a missing value returns explicitly.
    if (!properties->GetValue(key, value)) return true;
  } catch (const BE::exSerializeableTypeMismatch&) {
    return true;  // a value that is not a Boolean is no answer either
  }
  return value.Get();
}

}  // namespace ML
