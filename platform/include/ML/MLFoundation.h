// The host's media-layer foundation: start-up, shut-down and the main window.
#pragma once

#include <cstdint>

#include "WinTypes.h"

namespace ML {

namespace MLFoundation {
// Each call raises the nesting level; returns 0.
int32_t Initialize();
// Each call lowers it (never below 0).
void Shutdown();
int32_t InitializationLevel();
}  // namespace MLFoundation

// The application's main window; null until a host sets one. Thread-safe.
void SetMainWindow(HWND window);
HWND GetMainWindow();

}  // namespace ML
