// The PiPL's copy in the plug-in cache: "HasPipl" (unsigned 32-bit) and,
// when the PiPL holds bytes, "Pipl" (binary, the property list byte for byte).
#include "PlugHarbor/PiPL.h"
#include "XKT/Registry.h"

namespace ML {
namespace {

constexpr char16_t kHasPiplValue[] = u"HasPipl";
constexpr char16_t kPiplValue[] = u"Pipl";

}  // namespace

int32_t PiPL::WriteToRegistry(XKT::RegistryKey& key) const {
  const bool hasData = !mBytes.empty();
  if (hasData) {
    const int32_t result =
        key.SetBinaryValue(kPiplValue, std::vector<uint8_t>(mBytes.begin(), mBytes.end()));
    if (result < 0) return result;
  }
  return key.SetUInt32Value(kHasPiplValue, hasData ? 1 : 0);
}

int32_t PiPL::ReadFromRegistry(XKT::RegistryKey& key) {
  uint32_t hasPipl = 0;
  int32_t result = key.GetUInt32Value(kHasPiplValue, hasPipl);
  if (result < 0) return result;
  if (hasPipl == 0) {
    HoldBytes({});
    return 0;
  }
  // The registry's copy of the value is held as it is: no further copy.
  std::vector<uint8_t> bytes;
  result = key.GetBinaryValue(kPiplValue, bytes);
  if (result < 0) return result;
  HoldBytes(std::move(bytes));
  Parse();
  return 0;
}

}  // namespace ML
