// Faults that no guard takes still end the process, as without the guard.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "CrashTestSupport.h"
#include "FaultingPlugin.h"
#include "PlugHarbor/GuardedCalls.h"

namespace crashtest {
namespace {

using kelpcore::utility::exceptions::FilterDisposition;

class FaultDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The guard's handlers are installed by the first guarded call.
void InstallGuardHandlers() { ML::CallComModuleGuarded(Plugin().returnNormally, u"Warm-up"); }

TEST_F(FaultDeathTest, FaultOutsideAnyGuardEndsTheProcess) {
  EXPECT_DEATH(
      {
        DisableCoreDumps();
        InstallGuardHandlers();
        Plugin().nullPointer();
      },
      "");
  EXPECT_DEATH(
      {
        DisableCoreDumps();
        InstallGuardHandlers();
        Plugin().illegalInstruction();
      },
      "");
}

TEST_F(FaultDeathTest, FaultTheFilterPassesOnEndsTheProcess) {
  EXPECT_DEATH(
      {
        DisableCoreDumps();
        FilterRecorder filter(FilterDisposition::ContinueSearch);
        ML::CallComModuleGuarded(Plugin().nullPointer, u"Rejected");
      },
      "");
  EXPECT_DEATH(
      {
        DisableCoreDumps();
        FilterRecorder filter(FilterDisposition::ContinueSearch);
        ML::CallMetaPluginModuleGuarded(kFaultingSelector, Plugin().metaPlugin, nullptr,
                                        u"Rejected");
      },
      "");
}

void ExitThree(int) { _exit(3); }
void ExitFourWithInfo(int signal, siginfo_t* info, void*) {
  _exit(info && info->si_signo == signal ? 4 : 5);
}

// Each case runs in a fresh child, so the action it sets is the one in force
// when the guard installs its handlers; the child exits 0 when the signal
// came back to it.
TEST_F(FaultDeathTest, FaultNoGuardTakesGoesToTheActionInstalledBefore) {
  const struct {
    const char* what;
    int signal;
    int flags;
    void (*handler)(int);
    void (*infoHandler)(int, siginfo_t*, void*);
    void (*raiseIt)();
    int exitCode;
  } cases[] = {
      {"ignored, with SA_SIGINFO, signal sent by the thread", SIGFPE, SA_SIGINFO, SIG_IGN, nullptr,
       [] { raise(SIGFPE); }, 0},
      {"plain handler, fault outside a guard", SIGSEGV, 0, &ExitThree, nullptr,
       [] { Plugin().nullPointer(); }, 3},
      {"SA_SIGINFO handler, fault the filter passes on", SIGSEGV, SA_SIGINFO, nullptr,
       &ExitFourWithInfo,
       [] {
         FilterRecorder filter(FilterDisposition::ContinueSearch);
         ML::CallComModuleGuarded(Plugin().nullPointer, u"Rejected");
       },
       4},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          DisableCoreDumps();
          struct sigaction previous {};
          sigemptyset(&previous.sa_mask);
          previous.sa_flags = c.flags;
          if (c.infoHandler)
            previous.sa_sigaction = c.infoHandler;
          else
            previous.sa_handler = c.handler;
          sigaction(c.signal, &previous, nullptr);
          InstallGuardHandlers();
          c.raiseIt();
          _exit(0);
        },
        ::testing::ExitedWithCode(c.exitCode), "")
        << c.what;
  }
}

// How the fault signal reaches the thread that is inside a guarded call.
void KillFromAnotherProcess() {
  const pid_t target = getpid();
  if (fork() == 0) {
    kill(target, SIGSEGV);
    _exit(0);
  }
}
void QueueFromAnotherProcess() {
  const pid_t target = getpid();
  if (fork() == 0) {
    sigqueue(target, SIGSEGV, sigval{7});
    _exit(0);
  }
}
void SendToThisThread() { syscall(SYS_tgkill, getpid(), gettid(), SIGSEGV); }

void (*gSend)() = nullptr;

// The guarded plug-in code: has the signal sent, then waits for it.
int32_t SendSignalThenWait() {
  gSend();
  for (int waited = 0; waited < 5000; ++waited) usleep(1000);
  return 0;
}

void ExitFourIfSentByAProcess(int, siginfo_t* info, void*) { _exit(info && info->si_code <= 0 ? 4 : 6); }

// The default action ends the process; under a sanitizer its own handler,
// the action installed before the guard's, reports the signal and exits.
bool DiedOfTheSignal(int status) {
  return WIFSIGNALED(status) ? WTERMSIG(status) == SIGSEGV : WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                                                                 WEXITSTATUS(status) != 5 && WEXITSTATUS(status) != 7;
}

// Exit code 5 means the guard took the signal for a plug-in crash, 7 that
// the signal never came.
TEST_F(FaultDeathTest, FaultSignalSentByAProcessIsNoPluginCrash) {
  const struct {
    const char* what;
    void (*send)();
    bool previousHandler;
    std::function<bool(int)> outcome;
  } cases[] = {
      {"kill from another process, default action", &KillFromAnotherProcess, false, &DiedOfTheSignal},
      {"sigqueue from another process, previous handler", &QueueFromAnotherProcess, true,
       ::testing::ExitedWithCode(4)},
      {"tgkill to the guarded thread, previous handler", &SendToThisThread, true,
       ::testing::ExitedWithCode(4)},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          DisableCoreDumps();
          if (c.previousHandler) {
            struct sigaction previous {};
            sigemptyset(&previous.sa_mask);
            previous.sa_flags = SA_SIGINFO;
            previous.sa_sigaction = &ExitFourIfSentByAProcess;
            sigaction(SIGSEGV, &previous, nullptr);
          }
          FilterRecorder filter;
          gSend = c.send;
          ML::CallComModuleGuarded(&SendSignalThenWait, u"Innocent");
          _exit(filter.Calls() > 0 ? 5 : 7);
        },
        c.outcome, "")
        << c.what;
  }
}

}  // namespace
}  // namespace crashtest
