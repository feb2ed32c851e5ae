#include "LifecycleSteps.h"

namespace ML {

int32_t InitializeSDKErrors() { return 0; }
int32_t ShutdownSDKErrors() { return 0; }

}  // namespace ML
