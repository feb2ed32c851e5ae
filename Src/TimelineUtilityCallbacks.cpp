#include "LifecycleSteps.h"

namespace ML {

int32_t InstallWorkAreaCallback() { return 0; }
int32_t InstallEditLineCallbacks() { return 0; }
int32_t UninstallEditLineCallbacks() { return 0; }

}  // namespace ML
