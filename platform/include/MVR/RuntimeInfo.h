// The host's runtime information, from the host settings.
#pragma once

#include <cstdint>

#include "kelpcore/StringTypes.h"

namespace MVR {

// Application type numbers the loader distinguishes (1, 3, 4, 5, 7, 8, 9, 10);
// 5 with the headless flag is the headless host.
int32_t GetApplicationType();
bool GetIsHeadless();
UTF16String GetApplicationName();
// The media engine's product name and version name.
UTF16String GetQuintralName();
UTF16String GetQuintralVersionName();

}  // namespace MVR
