#include "FaultGuard.h"

#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>

#include "AlternateSignalStack.h"
#include "FaultSignals.h"
#include "kelpcore/Exceptions.h"

namespace ML::posix {
namespace {

using kelpcore::utility::exceptions::FilterDisposition;

// One active guard; it lives on the stack of the guard's own call.
struct GuardFrame {
  const GuardSite* site;
  GuardFrame* outer;
  sigjmp_buf resume;
};

// The calling thread's innermost active guard. Initial-exec TLS, so that the
// signal handler reads it with a plain load and never allocates, even when
// the library was opened with dlopen.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* tInnermostGuard = nullptr;
// The signal mask of the code whose fault a guard caught, restored after the
// jump back. One per thread: a thread has one fault in flight at a time.
// Not part of the frame, which must not change between sigsetjmp and the jump.
__attribute__((tls_model("initial-exec"))) thread_local sigset_t tMaskAtFault;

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
  const uint32_t code = ExceptionCodeForSignal(signal, info);
  for (GuardFrame* frame = tInnermostGuard; frame; frame = frame->outer) {
    const FilterDisposition disposition = AskFilter(code, *frame->site);
    if (disposition == FilterDisposition::ExecuteHandler) {
      tMaskAtFault = static_cast<const ucontext_t*>(context)->uc_sigmask;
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

}  // namespace

bool RunWithFaultGuard(const GuardSite& site, GuardedBody body, void* context) {
  InstallFaultHandlers(&OnFaultSignal);
  EnsureAlternateSignalStack();

  GuardFrame frame;
  frame.site = &site;
  frame.outer = tInnermostGuard;
  // The mask is not saved here, which would cost a system call on every
  // guarded call; after a caught fault the handler's mask (with the fault
  // signal blocked) is replaced by the mask of the code that faulted.
  if (sigsetjmp(frame.resume, 0) != 0) {
    pthread_sigmask(SIG_SETMASK, &tMaskAtFault, nullptr);
    return false;
  }

  SetInnermostGuard(&frame);
  try {
    body(context);
  } catch (...) {
    SetInnermostGuard(frame.outer);
    throw;
  }
  SetInnermostGuard(frame.outer);
  return true;
}

}  // namespace ML::posix
