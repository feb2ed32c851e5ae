// Internal view of the library lifecycle, for the units and tests that need it.
#pragma once

#include <cstdint>

namespace ML::detail {

// Called with the step's name just before each start-up or shut-down step.
using LifecycleStepObserver = void (*)(const char* stepName);
// Not thread-safe against a running Initialize or Shutdown; null removes it.
void SetLifecycleStepObserver(LifecycleStepObserver observer);

// The number of Initialize calls not yet matched by a Shutdown.
int32_t LifecycleNestingCount();

}  // namespace ML::detail
