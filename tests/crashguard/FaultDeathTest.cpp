// Faults that no guard takes still end the process, as without the guard.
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

}  // namespace
}  // namespace crashtest
