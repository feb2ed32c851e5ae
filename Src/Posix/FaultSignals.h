// The fault signals and the process's handlers for them: installed once,
// with the handlers that were there before kept for chaining.
#pragma once

#include <signal.h>

#include <cstdint>

namespace ML::posix {

using FaultHandler = void (*)(int signal, siginfo_t* info, void* context);

// Installs `handler` for SIGSEGV, SIGBUS, SIGILL and SIGFPE with
// SA_SIGINFO | SA_ONSTACK, remembering the actions in force before. Only the
// first call in the process installs; later calls return at once.
void InstallFaultHandlers(FaultHandler handler);

// Unblocks SIGSEGV, SIGBUS, SIGILL and SIGFPE on the calling thread, so that
// a fault reaches the handlers instead of ending the process (the kernel
// kills a thread that faults with its fault signal blocked). Stores the mask
// in force before in `previous` and answers whether it blocked any of the
// four, that is whether the mask changed. One system call.
bool UnblockFaultSignals(sigset_t& previous);

// Whether the kernel raised the signal for the code that was running (a
// fault), not a process with kill, sigqueue, tgkill or raise. Async-signal-safe.
bool RaisedByKernel(const siginfo_t* info);

// Hands a fault on to the action that was in force before ours: the previous
// handler is called with the same arguments; with no previous handler the
// default action ends the process as it would have without ours.
// Async-signal-safe.
void ChainToPreviousHandler(int signal, siginfo_t* info, void* context);

// The Windows exception code of a fault signal (see kelpcore/Exceptions.h).
// Async-signal-safe.
uint32_t ExceptionCodeForSignal(int signal, const siginfo_t* info);

}  // namespace ML::posix
