#include "FaultGuard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "AlternateSignalStack.h"
#include "FaultGuardFloatingPoint.h"
#include "FaultSignals.h"
#include "kelpcore/Exceptions.h"

namespace ML::posix {
namespace {

using kelpcore::utility::exceptions::FilterDisposition;

// One active guard; it lives on the stack of the guard's own call. Every
// field is written before sigsetjmp and only read after the jump back.
struct GuardFrame {
  const GuardSite* site;
  GuardFrame* outer;
  sigset_t callerMask;
  FloatingPointControls callerControls;
  sigjmp_buf resume;
};

// The calling thread's innermost active guard. Initial-exec TLS, so that the
// signal handler reads it with a plain load and never allocates, even when
// the library was opened with dlopen.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* tInnermostGuard = nullptr;

void SetInnermostGuard(GuardFrame* frame) {
  // The handler runs on this thread: a compiler fence is all it needs.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tInnermostGuard = frame;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

FilterDisposition AskFilter(uint32_t code, const GuardSite& site) {
  return kelpcore::utility::exceptions::InternalHiddenFilterWindowsSEHException(
      code, site.file, site.line, site.function);
}

void OnFaultSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // A fault signal that a process sent (kill, sigqueue, tgkill, raise) is
  // no fault of the code that runs: it goes where it would go without the
  // guard, and no guard ever jumps out of code it interrupted (a lock such
  // as the allocator's may be held there).
  GuardFrame* const innermost = RaisedByKernel(info) ? tInnermostGuard : nullptr;
  const uint32_t code = ExceptionCodeForSignal(signal, info);
  for (GuardFrame* frame = innermost; frame; frame = frame->outer) {
    const FilterDisposition disposition = AskFilter(code, *frame->site);
    if (disposition == FilterDisposition::ExecuteHandler) {
      SetInnermostGuard(frame->outer);
      siglongjmp(frame->resume, 1);
    }
    if (disposition == FilterDisposition::ContinueExecution) {
      errno = savedErrno;
      return;
    }
  }
  errno = savedErrno;
  ChainToPreviousHandler(signal, info, context);
}

void RestoreCallerMask(const GuardFrame& frame) {
  pthread_sigmask(SIG_SETMASK, &frame.callerMask, nullptr);
}

}  // namespace

bool RunWithFaultGuard(const GuardSite& site, GuardedBody body, void* context) {
  InstallFaultHandlers(&OnFaultSignal);
  EnsureAlternateSignalStack();

  GuardFrame frame;
  frame.site = &site;
  frame.outer = tInnermostGuard;
  frame.callerControls = SaveFloatingPointControls();
  // The four fault signals must be open for the call, or the kernel kills
  // the process at the plug-in's first fault. The caller's mask is put back
  // after a caught fault always, after a return only when it was changed:
  // a thread that blocks none of them pays one system call per guarded call.
  const bool maskChanged = UnblockFaultSignals(frame.callerMask);
  // sigsetjmp does not save the mask (that would be another system call);
  // after the jump the handler's mask and floating-point controls are
  // replaced by the caller's.
  if (sigsetjmp(frame.resume, 0) != 0) {
    RestoreFloatingPointControls(frame.callerControls);
    RestoreCallerMask(frame);
    return false;
  }

  SetInnermostGuard(&frame);
  try {
    body(context);
  } catch (...) {
    SetInnermostGuard(frame.outer);
    if (maskChanged) RestoreCallerMask(frame);
    throw;
  }
  SetInnermostGuard(frame.outer);
  if (maskChanged) RestoreCallerMask(frame);
  return true;
}

}  // namespace ML::posix
