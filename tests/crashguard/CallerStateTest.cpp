// What a guarded call leaves the calling thread: its signal mask, whatever
// it blocks, and its floating-point controls after a caught fault.
#include <fenv.h>
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "CrashTestSupport.h"
#include "FaultingPlugin.h"
#include "PlugHarbor/GuardedCalls.h"

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace crashtest {
namespace {

sigset_t CurrentMask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

// The signals the two masks disagree on, e.g. "11 7"; empty when equal.
std::string MaskDifference(const sigset_t& a, const sigset_t& b) {
  std::string differing;
  for (int signal = 1; signal < NSIG; ++signal)
    if (sigismember(&a, signal) != sigismember(&b, signal)) differing += std::to_string(signal) + " ";
  return differing;
}

sigset_t EverySignal() {
  sigset_t all;
  sigfillset(&all);
  return all;
}

sigset_t NoSignal() {
  sigset_t none;
  sigemptyset(&none);
  return none;
}

using CallerMaskTest = CrashGuardTest;

// Hosts start their worker threads with every signal blocked; the kernel
// kills a process whose thread faults with its fault signal blocked, so
// without the guard's unblocking this test ends the test process.
TEST_F(CallerMaskTest, FaultsAreCaughtWhateverTheThreadBlocksAndItsMaskComesBack) {
  const struct {
    const char* name;
    sigset_t mask;
  } masks[] = {{"every signal blocked", EverySignal()}, {"nothing blocked", NoSignal()}};
  ML::ComModuleEntryPoint FaultingPlugin::*faults[] = {
      &FaultingPlugin::nullPointer, &FaultingPlugin::busError, &FaultingPlugin::illegalInstruction,
      &FaultingPlugin::divideByZero};

  for (const auto& m : masks) {
    SCOPED_TRACE(m.name);
    std::thread([&] {
      pthread_sigmask(SIG_SETMASK, &m.mask, nullptr);
      const sigset_t before = CurrentMask();  // as the system let it be set
      for (auto fault : faults) {
        ML::CallComModuleGuarded(Plugin().*fault, u"Worker");
        EXPECT_EQ(MaskDifference(CurrentMask(), before), "") << "after a caught fault";
      }
      EXPECT_EQ(ML::CallMetaPluginModuleGuarded(kFaultingSelector, Plugin().metaPlugin, nullptr,
                                                u"Worker"),
                -2);
      EXPECT_EQ(MaskDifference(CurrentMask(), before), "") << "after a caught fault";
      ML::CallComModuleGuarded(Plugin().returnNormally, u"Worker");
      EXPECT_EQ(MaskDifference(CurrentMask(), before), "") << "after a normal return";
    }).join();
    EXPECT_EQ(Events().size(), 5u);
    ML::SDKErrors::ClearEventBuffer(false);
  }
}

#if defined(__x86_64__) || defined(__SSE__)
// MXCSR: flush-to-zero and denormals-are-zero; the low six bits are sticky
// exception flags, not controls.
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kSseControlBits = ~0x3Fu;
#endif

TEST_F(CallerMaskTest, CallerFloatingPointControlsSurviveACaughtFault) {
  std::thread([] {
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
#if defined(__x86_64__) || defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
    const unsigned sseBefore = _mm_getcsr() & kSseControlBits;
#endif
    ML::CallComModuleGuarded(Plugin().nullPointer, u"Numeric");
    EXPECT_EQ(fegetround(), FE_UPWARD);
#if defined(__x86_64__) || defined(__SSE__)
    EXPECT_EQ(_mm_getcsr() & kSseControlBits, sseBefore);
    EXPECT_EQ(_mm_getcsr() & (kFlushToZero | kDenormalsAreZero), kFlushToZero | kDenormalsAreZero);
#endif
  }).join();
  EXPECT_EQ(Events().size(), 1u);
}

}  // namespace
}  // namespace crashtest
