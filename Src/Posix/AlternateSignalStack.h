// The alternate signal stack of a guarding thread. Fault handlers run on it,
// so a fault caused by running out of the thread's own stack is handled too.
#pragma once

#include <cstddef>

namespace ML::posix {

// The size of the stack the guard installs; large enough for the guard's
// handler and for a chained handler (a sanitizer's report) that runs on it.
inline constexpr size_t kAlternateSignalStackSize = 128 * 1024;
// An alternate stack the thread already has is kept when it is at least this
// large.
inline constexpr size_t kSmallestUsableAlternateStack = 16 * 1024;

// Makes sure the calling thread has a usable alternate signal stack. The
// first call on a thread keeps an existing stack of usable size or installs
// one of kAlternateSignalStackSize, which is freed, and the previous
// setting restored, when the thread ends. Later calls cost one thread-local
// read.
void EnsureAlternateSignalStack();

}  // namespace ML::posix
