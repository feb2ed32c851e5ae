// Starting and stopping the library.
//
// Initialize and Shutdown nest and may be called from any thread: only the
// first Initialize and the Shutdown that matches it do the real work. The
// nesting count never goes below 0: a Shutdown without a matching Initialize
// only flushes the posted messages and stops the host's libraries.
#pragma once

#include <cstdint>

#include "PlugHarbor/Export.h"
#include "WinTypes.h"

namespace ML::PlugHarbor {

// Always returns 0.
PLUGHARBOR_EXPORT int32_t Initialize();
// Always returns 0.
PLUGHARBOR_EXPORT int32_t Shutdown();
// Hands the main window to the host's media-layer foundation.
PLUGHARBOR_EXPORT void SetApplicationWindow(HWND window);

// The version of the loaded library, e.g. "0.1": PLUGHARBOR_VERSION_STRING
// (PlugHarbor/Version.h) of the headers it was built with. Callable at any
// time, also before Initialize; the text lives as long as the library.
PLUGHARBOR_EXPORT const char* GetVersionString();

}  // namespace ML::PlugHarbor
