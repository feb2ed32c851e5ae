// What the loader asks the host about the running application. Every
// answer is asked afresh, since the host may change it between two calls.
#pragma once

#include "MVR/RuntimeInfo.h"

namespace ML {

// The headless host: application type 5, running headless.
inline bool IsHeadlessHost() { return MVR::GetApplicationType() == 5 && MVR::GetIsHeadless(); }

}  // namespace ML
