#include "LifecycleSteps.h"

namespace ML {

void ClearCallbackInstanceIDMap() {}

}  // namespace ML
