#include "LifecycleSteps.h"

namespace ML {

int32_t CreateLegacySuites() { return 0; }
int32_t FillMemoryFunctions() { return 0; }
int32_t FillPixelBufferFunctions() { return 0; }
int32_t FillWindowFunctions() { return 0; }
int32_t ClearWindowFunctions() { return 0; }
int32_t ClearPixelBufferFunctions() { return 0; }
int32_t ClearMemoryFunctions() { return 0; }
int32_t DestroyLegacySuites() { return 0; }

}  // namespace ML
