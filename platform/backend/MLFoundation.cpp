#include "ML/MLFoundation.h"

#include <atomic>

#include "NestingLevel.h"

namespace ML {
namespace {
Host::detail::NestingLevel gLevel;
std::atomic<HWND> gMainWindow{nullptr};
}  // namespace

namespace MLFoundation {

int32_t Initialize() {
  gLevel.Raise();
  return 0;
}

void Shutdown() { gLevel.Lower(); }

int32_t InitializationLevel() { return gLevel.Get(); }

}  // namespace MLFoundation

void SetMainWindow(HWND window) { gMainWindow.store(window, std::memory_order_release); }
HWND GetMainWindow() { return gMainWindow.load(std::memory_order_acquire); }

}  // namespace ML
