#include "Host/Settings.h"
#include "XKT/Registry.h"
#include "kelpcore/Text.h"

namespace XKT {

UTF16String GetRegistryBaseKey() {
  UTF16String base = kelpcore::utility::UTF8to16(Host::GetSetting(Host::Setting::RegistryBaseKey));
  if (base.empty() || base.back() != u'\\') base += u'\\';
  return base;
}

}  // namespace XKT
