// The COM and meta-plug-in guards around faulting and well-behaved plug-in
// code.
#include <pthread.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "CrashTestSupport.h"
#include "FaultingPlugin.h"
#include "PlugHarbor/GuardedCalls.h"
#include "kelpcore/Text.h"

namespace crashtest {
namespace {

using kelpcore::utility::exceptions::FilterDisposition;
using ::testing::EndsWith;

const UTF16String kPluginName = u"Blur.tzx";
// The nested plug-in's name outlives the frames that a caught fault
// abandons, so nothing is leaked by the jump.
const UTF16String kInnerName = u"Inner.mvrp";
// The word in parentheses tells which guard made the report, so these two texts also show that
// each guard names its own kind.
const std::string kComMessage = "A low-level exception occurred in: Blur.tzx (ComModule)";
const std::string kMetaMessage = "A low-level exception occurred in: Blur.tzx (MetaPlugin)";

struct FaultCase {
  const char* name;
  // A pointer to member rather than a function address, so the case table can be built when the
  // tests are registered, before the plug-in is loaded.
  ML::ComModuleEntryPoint FaultingPlugin::*entry;
  uint32_t code;
};

class FaultKindTest : public CrashGuardTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultKindTest, ComGuardCatchesFaultReportsOnceAndResumes) {
  FilterRecorder filter;
  // Reaching the next line is itself part of the test: the guard has to return here although the
  // entry never did.
  ML::CallComModuleGuarded(Plugin().*GetParam().entry, kPluginName);

  // One question for one fault; a second would mean that the faulting instruction ran again or
  // that another guard was asked.
  EXPECT_EQ(filter.Calls(), 1);
  EXPECT_EQ(filter.LastCode(), GetParam().code);
  EXPECT_EQ(filter.FunctionsAsked(), "ML::CallComModuleGuarded");
  EXPECT_THAT(filter.LastFile(), EndsWith("GuardedCalls.cpp"));
  EXPECT_GT(filter.LastLine(), 0);

  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].priority, ML::SDKErrors::kPriorityError);
  EXPECT_EQ(kelpcore::utility::UTF16to8(events[0].text), kComMessage);
  EXPECT_EQ(events[0].details, u"");
  ASSERT_EQ(mDialogs.Dialogs().size(), 1u);
  EXPECT_EQ(mDialogs.Dialogs()[0].title, "Exception Occurred!");
  EXPECT_EQ(mDialogs.Dialogs()[0].message, kComMessage);

  // The thread goes on guarding, and normal calls are not reported.
  ML::CallComModuleGuarded(Plugin().returnNormally, kPluginName);
  // Still the one event from the fault, so the normal call added nothing.
  EXPECT_EQ(Events().size(), 1u);
}

constexpr uint32_t kAccessViolation = 0xC0000005u;
// The write through null, the write to read-only data and the bus error share one code, so the
// filter cannot tell them apart. The lambda turns each case's name into part of the test's name,
// so names must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultKindTest,
    ::testing::Values(FaultCase{"NullPointer", &FaultingPlugin::nullPointer, kAccessViolation},
                      FaultCase{"BadAddress", &FaultingPlugin::badAddress, kAccessViolation},
                      FaultCase{"BusError", &FaultingPlugin::busError, kAccessViolation},
                      FaultCase{"IllegalInstruction", &FaultingPlugin::illegalInstruction,
                                0xC000001Du},
                      FaultCase{"DivideByZero", &FaultingPlugin::divideByZero, 0xC0000094u}),
    [](const auto& info) { return std::string(info.param.name); });

using GuardedCallTest = CrashGuardTest;

TEST_F(GuardedCallTest, NormalCallsRunOnceAndReportNothing) {
  const int before = Plugin().returnNormally();
  ML::CallComModuleGuarded(Plugin().returnNormally, kPluginName);
  // The plug-in returns its running call count. If the first direct call gave 5, the guarded one
  // makes 6 and this one 7; a guard that ran the entry twice would give 8, one that skipped it 6.
  EXPECT_EQ(Plugin().returnNormally(), before + 2);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(mDialogs.Dialogs().empty());
}

TEST_F(GuardedCallTest, MetaGuardPassesSelectorParameterAndResultThrough) {
  // -2 is also what the guard returns after a fault. Here it is the plug-in's own result, and only
  // the empty event buffer tells the two apart.
  for (int32_t own : {0, 17, -1, -2}) {
    int32_t block[2] = {own, 0};
    EXPECT_EQ(ML::CallMetaPluginModuleGuarded(4, Plugin().metaPlugin, block, kPluginName), own);
    // The slot started at 0, so a 4 shows that both the selector and the block's address arrived.
    EXPECT_EQ(block[1], 4);
  }
  EXPECT_TRUE(Events().empty());

  FilterRecorder filter;
  // A null block does no harm here, because this selector faults before the parameter is used.
  EXPECT_EQ(ML::CallMetaPluginModuleGuarded(kFaultingSelector, Plugin().metaPlugin, nullptr,
                                            kPluginName),
            -2);
  EXPECT_EQ(filter.FunctionsAsked(), "ML::CallMetaPluginModuleGuarded");
  EXPECT_THAT(filter.LastFile(), EndsWith("GuardedCalls.cpp"));
  EXPECT_EQ(Events().size(), 1u);
  ASSERT_EQ(mDialogs.Dialogs().size(), 1u);
  EXPECT_EQ(mDialogs.Dialogs()[0].message, kMetaMessage);
}

// Runs `work` on a thread with a small stack, so overflowing it is quick.
void RunOnSmallStack(void (*work)()) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Each recursion holds a 512-byte array, so 256 KiB is used up in fewer than 512 calls.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes;
  // the work itself travels as the argument.
  auto start = [](void* argument) -> void* {
    reinterpret_cast<void (*)()>(argument)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, reinterpret_cast<void*>(work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST_F(GuardedCallTest, StackOverflowInPluginIsCaught) {
  // The thread's own stack is used up when the fault comes, so a signal handler can run only on an
  // alternate stack set up for that thread.
  RunOnSmallStack([] { ML::CallComModuleGuarded(Plugin().stackOverflow, kPluginName); });
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(kelpcore::utility::UTF16to8(Events()[0].text), kComMessage);
}

TEST_F(GuardedCallTest, FaultsOnTwoThreadsAtOnceAreEachCaught) {
  // Each thread spins in the plug-in until both have arrived, so the faults overlap instead of
  // following one another. The wait ends after five seconds, so a thread that never starts cannot
  // hang the test.
  Plugin().setRendezvousParties(2);
  auto guardedFault = [] { ML::CallComModuleGuarded(Plugin().rendezvousThenFault, u"Twin"); };
  std::thread first(guardedFault);
  std::thread second(guardedFault);
  first.join();
  second.join();
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(mDialogs.Dialogs().size(), 2u);
}

// A plug-in that itself calls into another plug-in through a guard.
int32_t NestedFaultThenReturn() {
  // The inner fault comes back as an ordinary -2, and this function runs on to its own return.
  EXPECT_EQ(ML::CallMetaPluginModuleGuarded(kFaultingSelector, Plugin().metaPlugin, nullptr,
                                            kInnerName),
            -2);
  return Plugin().returnNormally();
}

TEST_F(GuardedCallTest, InnerGuardCatchesAndOuterCallGoesOn) {
  FilterRecorder filter;
  ML::CallComModuleGuarded(&NestedFaultThenReturn, u"Outer");
  // The outer guard is never asked, because the inner one took the fault.
  EXPECT_EQ(filter.FunctionsAsked(), "ML::CallMetaPluginModuleGuarded");
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(kelpcore::utility::UTF16to8(events[0].text),
            "A low-level exception occurred in: Inner.mvrp (MetaPlugin)");
}

int32_t NestedFaultOnly() {
  ML::CallMetaPluginModuleGuarded(kFaultingSelector, Plugin().metaPlugin, nullptr, kInnerName);
  // Reached only if the inner guard returns; when the outer guard takes the fault, the rest of
  // this function is skipped.
  ADD_FAILURE() << "the outer guard should have taken the fault";
  return 0;
}

TEST_F(GuardedCallTest, FaultPassedOnByInnerFilterGoesToOuterGuard) {
  FilterRecorder filter;
  // The inner guard is told to go on searching, while any other guard still gets the default
  // answer, which runs its handler.
  filter.PassOn("ML::CallMetaPluginModuleGuarded");
  ML::CallComModuleGuarded(&NestedFaultOnly, u"Outer");
  // The innermost guard is asked first, then the one around it. Only the guard that takes the
  // fault reports, hence the single event below, under the outer name.
  EXPECT_EQ(filter.FunctionsAsked(), "ML::CallMetaPluginModuleGuarded / ML::CallComModuleGuarded");
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(kelpcore::utility::UTF16to8(events[0].text),
            "A low-level exception occurred in: Outer (ComModule)");
}

int32_t ThrowingEntry(int32_t, void*) { throw std::runtime_error("from the plug-in"); }

int32_t ThrowThroughInnerGuardThenFault() {
  // The C++ exception must pass through the guard to this frame and not be reported as a fault.
  EXPECT_THROW(ML::CallMetaPluginModuleGuarded(1, &ThrowingEntry, nullptr, kInnerName),
               std::runtime_error);
  // Faults after the inner guard was left by the exception. Had that guard stayed registered, the
  // filter would be asked about it first.
  return Plugin().nullPointer();
}

TEST_F(GuardedCallTest, ExceptionLeavingGuardUnwindsIt) {
  FilterRecorder filter;
  ML::CallComModuleGuarded(&ThrowThroughInnerGuardThenFault, u"Outer");
  // Only the outer guard is still active when the fault comes.
  EXPECT_EQ(filter.FunctionsAsked(), "ML::CallComModuleGuarded");
  ASSERT_EQ(Events().size(), 1u);
}

TEST_F(GuardedCallTest, ResumeExecutionAnswerReturnsToTheFaultingCode) {
  // Answering "resume" for a fault that cannot be repaired would loop for
  // ever; the first question resumes, the second runs the handler.
  static std::atomic<int> asked{0};
  // The static keeps its value when the test is repeated in one process, so it starts again from
  // 0.
  asked = 0;
  kelpcore::utility::exceptions::SetFilterHook(
      [](uint32_t, const char*, int, const char*) {
        // Count 0 resumes, the same write faults again, and count 1 runs the handler: two
        // questions but one event.
        return asked++ == 0 ? FilterDisposition::ContinueExecution
                            : FilterDisposition::ExecuteHandler;
      });
  ML::CallComModuleGuarded(Plugin().nullPointer, kPluginName);
  // No recorder owns this hook, so it has to be cleared by hand before later tests run.
  kelpcore::utility::exceptions::SetFilterHook(nullptr);
  EXPECT_EQ(asked.load(), 2);
  EXPECT_EQ(Events().size(), 1u);
}

TEST(DefaultExceptionFilter, AcceptsFaultCodesOnly) {
  using kelpcore::utility::exceptions::InternalHiddenFilterWindowsSEHException;
  // The filter is called directly, without a fault or a guard. Only the code varies between the
  // cases; the file, line and function stay fixed.
  const struct {
    uint32_t code;
    FilterDisposition expected;
  } cases[] = {
      {0xC0000005u, FilterDisposition::ExecuteHandler},
      {0xC000001Du, FilterDisposition::ExecuteHandler},
      {0xC0000094u, FilterDisposition::ExecuteHandler},
      {0xC000008Eu, FilterDisposition::ExecuteHandler},
      {0xE06D7363u, FilterDisposition::ContinueSearch},  // a C++ exception
      {0x80000003u, FilterDisposition::ContinueSearch},  // a breakpoint
  };
  for (const auto& c : cases)
    EXPECT_EQ(InternalHiddenFilterWindowsSEHException(c.code, "f.cpp", 1, "f"), c.expected)
        << std::hex << c.code;
}

}  // namespace
}  // namespace crashtest
