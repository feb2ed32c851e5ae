#include "LifecycleSteps.h"

namespace ML {

int32_t InitializePluginLoaderRegistry() { return 0; }
int32_t ShutdownPluginLoaderRegistry() { return 0; }

}  // namespace ML
