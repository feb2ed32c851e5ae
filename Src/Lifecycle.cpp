#include "Lifecycle.h"

#include <atomic>
#include <iterator>

#include "LifecycleSteps.h"
#include "ML/MLFoundation.h"
#include "PlugHarbor/PlugHarbor.h"
#include "VF/VideoFrame.h"
#include "XKT/CriticalSection.h"
#include "XKT/Messaging.h"

namespace ML {
namespace {

struct Step {
  const char* name;
  void (*run)();
};

// Every step's result is ignored; the wrappers make the tables uniform.
template <auto Function>
void Run() {
  static_cast<void>(Function());
}

constexpr Step kStartupSteps[] = {
    {"InitializeSDKErrors", &Run<&InitializeSDKErrors>},
    {"CreateLegacySuites", &Run<&CreateLegacySuites>},
    {"InitializePluginLoaderRegistry", &Run<&InitializePluginLoaderRegistry>},
    {"InstallWorkAreaCallback", &Run<&InstallWorkAreaCallback>},
    {"FillMemoryFunctions", &Run<&FillMemoryFunctions>},
    {"FillPixelBufferFunctions", &Run<&FillPixelBufferFunctions>},
    {"InstallEditLineCallbacks", &Run<&InstallEditLineCallbacks>},
    {"FillWindowFunctions", &Run<&FillWindowFunctions>},
};

constexpr Step kShutdownSteps[] = {
    {"ShutdownPluginLoaderRegistry", &Run<&ShutdownPluginLoaderRegistry>},
    {"ClearWindowFunctions", &Run<&ClearWindowFunctions>},
    {"ClearCallbackInstanceIDMap", &ClearCallbackInstanceIDMap},
    {"UninstallEditLineCallbacks", &Run<&UninstallEditLineCallbacks>},
    {"ClearPixelBufferFunctions", &Run<&ClearPixelBufferFunctions>},
    {"ClearMemoryFunctions", &Run<&ClearMemoryFunctions>},
    {"DestroyLegacySuites", &Run<&DestroyLegacySuites>},
    {"ShutdownSDKErrors", &Run<&ShutdownSDKErrors>},
};

// Constructed at library load, before any export can be called.
XKT::CriticalSection gLifecycleLock;
// Guarded by gLifecycleLock.
int32_t gNestingCount = 0;
std::atomic<detail::LifecycleStepObserver> gObserver{nullptr};

template <size_t N>
void RunSteps(const Step (&steps)[N]) {
  for (const Step& step : steps) {
    if (auto observer = gObserver.load(std::memory_order_acquire)) observer(step.name);
    step.run();
  }
}

}  // namespace

namespace detail {

void SetLifecycleStepObserver(LifecycleStepObserver observer) {
  gObserver.store(observer, std::memory_order_release);
}

int32_t LifecycleNestingCount() {
  XKT::CriticalSectionLock lock(gLifecycleLock);
  return gNestingCount;
}

}  // namespace detail

namespace PlugHarbor {

int32_t Initialize() {
  VF::Initialize();
  static_cast<void>(MLFoundation::Initialize());

  XKT::CriticalSectionLock lock(gLifecycleLock);
  if (gNestingCount == 0) RunSteps(kStartupSteps);
  // Raised only after the steps, so a step that throws leaves it unchanged.
  ++gNestingCount;
  return 0;
}

int32_t Shutdown() {
  XKT::CriticalSectionLock lock(gLifecycleLock);
  XKT::StationUtils::FlushPostedMessagesOnUIThread();

  // An unmatched Shutdown must not drive the count below 0: that would keep
  // every later Initialize from starting the library again.
  if (gNestingCount > 0) {
    --gNestingCount;
    if (gNestingCount == 0) RunSteps(kShutdownSteps);
  }

  MLFoundation::Shutdown();
  VF::Shutdown();
  return 0;
}

void SetApplicationWindow(HWND window) { ML::SetMainWindow(window); }

}  // namespace PlugHarbor
}  // namespace ML
