#include "kelpcore/Threads.h"

#include <unistd.h>

namespace kelpcore::threads {

// Not cached per thread: a forked child's thread must see its own number.
uint32_t GetCurrentThreadID() { return static_cast<uint32_t>(gettid()); }

uint32_t GetCurrentProcessID() { return static_cast<uint32_t>(getpid()); }

}  // namespace kelpcore::threads
