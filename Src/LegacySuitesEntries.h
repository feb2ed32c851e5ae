// The three suite-table entries that are this library's own, for tests.
// Each keeps no state, may be called from any thread, and never throws.
#pragma once

#include <cstdint>

#include "PlugHarbor/LegacySuites.h"

namespace ML {

// Asks the host to redraw the main window and all its child windows.
void RedrawMainWindow();
// The main window the host set (ML::PlugHarbor::SetApplicationWindow), or null.
HWND GetMainWindowHandle();
// Splits the buffer's packed 16:16 aspect ratio; a zero half or equal halves
// mean 1:1. Writes through each non-null pointer; 1 for non-square pixels.
int32_t GetPixelAspectRatioParts(MvPixHandle inBuffer, uint32_t* outNumerator,
                                 uint32_t* outDenominator);

}  // namespace ML
