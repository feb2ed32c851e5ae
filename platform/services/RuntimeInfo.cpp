#include "MVR/RuntimeInfo.h"

#include "Host/Settings.h"
#include "kelpcore/Text.h"

namespace MVR {
namespace {

UTF16String Text(Host::Setting setting) {
  return kelpcore::utility::UTF8to16(Host::GetSetting(setting));
}

}  // namespace

int32_t GetApplicationType() {
  return static_cast<int32_t>(Host::GetIntSetting(Host::Setting::ApplicationType, 1));
}
bool GetIsHeadless() { return Host::GetBoolSetting(Host::Setting::Headless); }
UTF16String GetApplicationName() { return Text(Host::Setting::ApplicationName); }
UTF16String GetQuintralName() { return Text(Host::Setting::ProductName); }
UTF16String GetQuintralVersionName() { return Text(Host::Setting::ProductVersionName); }

}  // namespace MVR
