// Thread and process identifiers of the host core. Both are the operating
// system's numbers (Linux thread id and process id), written in decimal
// wherever they appear in texts.
#pragma once

#include <cstdint>

namespace kelpcore::threads {

// The calling thread's identifier, unique among the live threads of the
// system.
uint32_t GetCurrentThreadID();
uint32_t GetCurrentProcessID();

}  // namespace kelpcore::threads
