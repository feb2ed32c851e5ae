// The host's video-frame library: start-up and shut-down nest.
#pragma once

#include <cstdint>

namespace VF {

// Each call raises the nesting level; returns 0.
int32_t Initialize();
// Each call lowers it (never below 0); returns 0.
int32_t Shutdown();
// Calls not yet matched by Shutdown; the library is running while above 0.
int32_t InitializationLevel();

}  // namespace VF
