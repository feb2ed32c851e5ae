// The host's window services: the request that a window be redrawn.
#pragma once

#include <cstdint>

#include "WinTypes.h"

namespace Host {

// Flag of RedrawWindow: redraw the window's child windows too.
inline constexpr uint32_t kRedrawAllChildren = 0x80;

// Asks the host to redraw `window` (the part in `updateRect`, or all of it
// when null; `updateRegion` is an opaque region, or null) as `flags` say.
// The host answers whether it did.
using RedrawWindowHook = bool (*)(HWND window, const RECT* updateRect, const void* updateRegion,
                                  uint32_t flags);
// Null restores the default: there is no window, and nothing is redrawn.
void SetRedrawWindowHook(RedrawWindowHook hook);
// Passes the request to the hook; false when there is none. Thread-safe.
bool RedrawWindow(HWND window, const RECT* updateRect, const void* updateRegion, uint32_t flags);

}  // namespace Host
