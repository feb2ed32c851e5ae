/*
 * Checks that nested starts and stops of ML::PlugHarbor run their steps only at the outermost
 * level, while host library levels and message flushing follow each call. The fixture installs
 * RecordStep as observer, which appends step names to gSteps for comparison with kStartup and
 * kShutdown. The nesting count is shared by the whole process, so each fixture test has to begin
 * and end at zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Lifecycle.h"
#include "ML/MLFoundation.h"
#include "PlugHarbor/PlugHarbor.h"
#include "VF/VideoFrame.h"
#include "XKT/Messaging.h"

namespace {

std::vector<std::string> gSteps;
void RecordStep(const char* name) { gSteps.emplace_back(name); }

const std::vector<std::string> kStartup = {
    "InitializeSDKErrors",     "CreateLegacySuites",       "InitializePluginLoaderRegistry",
    "InstallWorkAreaCallback", "FillMemoryFunctions",      "FillPixelBufferFunctions",
    "InstallEditLineCallbacks", "FillWindowFunctions"};
// Not the plain reverse of kStartup: the plug-in loader registry goes first, the instance ID map
// is cleared without a start step of its own, and InstallWorkAreaCallback has no counterpart here.
const std::vector<std::string> kShutdown = {
    "ShutdownPluginLoaderRegistry", "ClearWindowFunctions", "ClearCallbackInstanceIDMap",
    "UninstallEditLineCallbacks",   "ClearPixelBufferFunctions", "ClearMemoryFunctions",
    "DestroyLegacySuites",          "ShutdownSDKErrors"};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A count left over from an earlier test fails here and skips the test body, since the
    // expected step lists only hold when starting from zero.
    ASSERT_EQ(ML::detail::LifecycleNestingCount(), 0);
    gSteps.clear();
    ML::detail::SetLifecycleStepObserver(&RecordStep);
  }
  void TearDown() override {
    // The observer goes first, so the stops that unwind an abandoned test are not recorded.
    ML::detail::SetLifecycleStepObserver(nullptr);
    while (ML::detail::LifecycleNestingCount() > 0) ML::PlugHarbor::Shutdown();
  }
};

TEST_F(LifecycleTest, NestedCallsRunEachStepOnceInOrder) {
  EXPECT_EQ(ML::PlugHarbor::Initialize(), 0);
  EXPECT_EQ(ML::PlugHarbor::Initialize(), 0);
  EXPECT_EQ(gSteps, kStartup);

  gSteps.clear();
  EXPECT_EQ(ML::PlugHarbor::Shutdown(), 0);
  EXPECT_TRUE(gSteps.empty()) << "the inner Shutdown leaves every step in force";
  EXPECT_EQ(ML::detail::LifecycleNestingCount(), 1);

  EXPECT_EQ(ML::PlugHarbor::Shutdown(), 0);
  EXPECT_EQ(gSteps, kShutdown);
  EXPECT_EQ(ML::detail::LifecycleNestingCount(), 0);
}

TEST_F(LifecycleTest, RestartAfterFullShutdownRunsEveryStepAgain) {
  ML::PlugHarbor::Initialize();
  ML::PlugHarbor::Shutdown();
  gSteps.clear();

  ML::PlugHarbor::Initialize();
  EXPECT_EQ(gSteps, kStartup);
  ML::PlugHarbor::Shutdown();
}

// Unlike the steps, these levels move on inner calls too: from vf to vf + 2 after two starts, then
// vf + 1, then vf. The starting levels are read first because they need not be zero.
TEST_F(LifecycleTest, HostLibrariesStartAndStopOnEveryCall) {
  const int32_t vf = VF::InitializationLevel();
  const int32_t mlf = ML::MLFoundation::InitializationLevel();
  ML::PlugHarbor::Initialize();
  ML::PlugHarbor::Initialize();
  EXPECT_EQ(VF::InitializationLevel(), vf + 2);
  EXPECT_EQ(ML::MLFoundation::InitializationLevel(), mlf + 2);
  ML::PlugHarbor::Shutdown();
  EXPECT_EQ(VF::InitializationLevel(), vf + 1);
  EXPECT_EQ(ML::MLFoundation::InitializationLevel(), mlf + 1);
  ML::PlugHarbor::Shutdown();
  EXPECT_EQ(VF::InitializationLevel(), vf);
  EXPECT_EQ(ML::MLFoundation::InitializationLevel(), mlf);
}

TEST_F(LifecycleTest, EveryShutdownFlushesPostedMessages) {
  const auto station = XKT::ImmutableString::CreateStatic("test.lifecycle.flush");
  ASSERT_EQ(XKT::StationRegistry::RegisterStation(station), 0);
  int delivered = 0;
  XKT::StationRegistry::AddListener(station, [&](const XKT::Message&) { ++delivered; });
  auto post = [&] {
    XKT::StationUtils::PostMessageToUIThread(
        station, std::make_shared<XKT::SetStatusTextMessage>(u"status"), false);
  };

  ML::PlugHarbor::Initialize();
  ML::PlugHarbor::Initialize();
  post();
  ML::PlugHarbor::Shutdown();  // nested: flushes all the same
  EXPECT_EQ(delivered, 1);
  post();
  ML::PlugHarbor::Shutdown();
  EXPECT_EQ(delivered, 2);
  post();
  ML::PlugHarbor::Shutdown();  // unmatched: still flushes
  EXPECT_EQ(delivered, 3);
  // The listener refers to the local delivered, so the station has to go before this function
  // returns.
  XKT::StationRegistry::DisposeStation(station);
}

TEST_F(LifecycleTest, UnmatchedShutdownRunsNoStepAndDoesNotBlockTheNextStart) {
  const int32_t vf = VF::InitializationLevel();
  EXPECT_EQ(ML::PlugHarbor::Shutdown(), 0);
  EXPECT_EQ(ML::PlugHarbor::Shutdown(), 0);
  EXPECT_TRUE(gSteps.empty());
  EXPECT_EQ(ML::detail::LifecycleNestingCount(), 0);
  // The level stops at zero: a starting level of 3 gives 1, a level of 0 stays 0.
  EXPECT_EQ(VF::InitializationLevel(), std::max(vf - 2, 0)) << "host shut-downs still run";

  ML::PlugHarbor::Initialize();
  EXPECT_EQ(gSteps, kStartup);
  ML::PlugHarbor::Shutdown();
}

TEST_F(LifecycleTest, ConcurrentCallsStartAndStopExactlyOnce) {
  // RecordStep appends to gSteps without a lock, so it must not be called from eight threads.
  ML::detail::SetLifecycleStepObserver(nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      for (int round = 0; round < 50; ++round) {
        ML::PlugHarbor::Initialize();
        ML::PlugHarbor::Shutdown();
      }
    });
  for (auto& thread : threads) thread.join();
  // After 400 matched pairs, a lost increment or decrement would show as a count other than zero.
  EXPECT_EQ(ML::detail::LifecycleNestingCount(), 0);
}

TEST(ApplicationWindow, IsHandedToTheHostFoundation) {
  // An arbitrary marker value that is only compared here, then replaced by null so it does not
  // outlive the test.
  HWND window = reinterpret_cast<HWND>(0x1234);
  ML::PlugHarbor::SetApplicationWindow(window);
  EXPECT_EQ(ML::GetMainWindow(), window);
  ML::PlugHarbor::SetApplicationWindow(nullptr);
}

}  // namespace
