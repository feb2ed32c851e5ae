/*
 * Forwards redraw requests to a hook kept in one atomic pointer, returning false while none is
 * set.
 */
#include "Host/Window.h"

#include <atomic>

namespace Host {
namespace {
std::atomic<RedrawWindowHook> gRedrawWindowHook{nullptr};
}

void SetRedrawWindowHook(RedrawWindowHook hook) {
  gRedrawWindowHook.store(hook, std::memory_order_release);
}

bool RedrawWindow(HWND window, const RECT* updateRect, const void* updateRegion, uint32_t flags) {
  // One load serves both the null test and the call, even if the hook is replaced meanwhile.
  RedrawWindowHook hook = gRedrawWindowHook.load(std::memory_order_acquire);
  return hook != nullptr && hook(window, updateRect, updateRegion, flags);
}

}  // namespace Host
