// The fault guard: runs one call on the calling thread so that a fault raised
// during it (SIGSEGV, SIGBUS, SIGILL, SIGFPE) returns control to the guard
// instead of ending the process, when the host's exception filter says so.
//
// Guards nest and run on any number of threads at once; each thread's guards
// form a stack, innermost first. On a fault the filter is asked for each of
// the thread's active guards from the innermost outwards, with that guard's
// site: "run the handler" ends that guard's call, "resume execution" returns
// to the faulting instruction, "go on searching" asks the next guard out.
// When no guard takes the fault (or none is active on the faulting thread)
// it goes to the handler that was installed before the guard's, or to the
// default action, exactly as without the guard.
//
// Only a signal that the kernel raised for the faulting code counts as a
// fault; the same signal sent by a process (kill, sigqueue, tgkill, raise)
// goes to the previous handler or the default action, guard or not.
//
// The four fault signals are unblocked for the call, whatever the calling
// thread blocks. The caller's signal mask is in force again when the guard
// returns, on both paths; after a caught fault the caller's floating-point
// controls (rounding, exception masks, flush-to-zero, denormals-are-zero)
// are too, in place of the signal handler's defaults. After a normal return
// the floating-point controls are what the call left, as without the guard.
//
// A caught fault skips whatever the faulting code would still have done: no
// destructors run in the frames it abandons, and locks it held stay held.
#pragma once

namespace ML::posix {

// Where a guard stands, for the filter: the guard's function, source file
// and line. Must outlive every call guarded with it (a static constant).
struct GuardSite {
  const char* function;
  const char* file;
  int line;
};

using GuardedBody = void (*)(void* context);

// Runs body(context). Answers true when it returned, false when a fault was
// caught. A C++ exception leaving `body` passes through the guard unchanged.
// The first guard in the process installs the fault handlers, the first on a
// thread its alternate signal stack.
bool RunWithFaultGuard(const GuardSite& site, GuardedBody body, void* context);

}  // namespace ML::posix
