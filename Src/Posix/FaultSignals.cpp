#include "FaultSignals.h"

#include <pthread.h>

#include <mutex>

#include "kelpcore/Exceptions.h"

namespace ML::posix {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kFaultSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);

// Written once, before our handler for that signal is installed; only read
// afterwards.
struct sigaction gPreviousActions[kFaultSignalCount];

int IndexOf(int signal) {
  for (size_t i = 0; i < kFaultSignalCount; ++i)
    if (kFaultSignals[i] == signal) return static_cast<int>(i);
  return -1;
}

// Restores the default action and raises the signal again: it is blocked
// while this handler runs, so it is delivered, and ends the process, as soon
// as the handler returns. A fault from the kernel would come back anyway when
// the instruction is run again; raising covers signals sent by a process.
void DieByDefaultAction(int signal) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  raise(signal);
}

sigset_t FaultSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kFaultSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

bool RaisedByKernel(const siginfo_t* info) { return info && info->si_code > 0; }

bool UnblockFaultSignals(sigset_t& previous) {
  static const sigset_t kFaultSet = FaultSignalSet();
  // The previous mask comes back from the same call, so the common case (a
  // thread that blocks none of them) costs one system call and no second.
  if (pthread_sigmask(SIG_UNBLOCK, &kFaultSet, &previous) != 0) {
    pthread_sigmask(SIG_BLOCK, nullptr, &previous);  // unchanged: keep it as it is
    return false;
  }
  for (int signal : kFaultSignals)
    if (sigismember(&previous, signal) == 1) return true;
  return false;
}

void InstallFaultHandlers(FaultHandler handler) {
  static std::once_flag installed;
  std::call_once(installed, [handler] {
    struct sigaction ours {};
    ours.sa_sigaction = handler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (size_t i = 0; i < kFaultSignalCount; ++i) {
      sigaction(kFaultSignals[i], nullptr, &gPreviousActions[i]);
      sigaction(kFaultSignals[i], &ours, nullptr);
    }
  });
}

void ChainToPreviousHandler(int signal, siginfo_t* info, void* context) {
  const int index = IndexOf(signal);
  if (index < 0) return;
  const struct sigaction& previous = gPreviousActions[index];
  // SIG_DFL and SIG_IGN mean the same with or without SA_SIGINFO (the two
  // handler fields share their storage), so they are told apart first.
  if (previous.sa_handler == SIG_IGN) {
    // A fault cannot be ignored: the kernel would have ended the process.
    if (RaisedByKernel(info)) DieByDefaultAction(signal);
    return;
  }
  if (previous.sa_handler == SIG_DFL) {
    DieByDefaultAction(signal);
    return;
  }
  if (previous.sa_flags & SA_SIGINFO)
    previous.sa_sigaction(signal, info, context);
  else
    previous.sa_handler(signal);
}

uint32_t ExceptionCodeForSignal(int signal, const siginfo_t* info) {
  using namespace kelpcore::utility::exceptions;
  switch (signal) {
    case SIGILL:
      return kExceptionIllegalInstruction;
    case SIGFPE: {
      const bool integer = info && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF);
      return integer ? kExceptionIntegerDivideByZero : kExceptionFloatingPoint;
    }
    default:  // SIGSEGV, SIGBUS
      return kExceptionAccessViolation;
  }
}

}  // namespace ML::posix
