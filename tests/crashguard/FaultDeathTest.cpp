// Faults that no guard takes still end the process, as without the guard.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace crashtest
