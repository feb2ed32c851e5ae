// The crash report: its event, its dialog and the dialogs' suppression.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CrashReport.h"
#include "CrashTestSupport.h"
#include "FaultingPlugin.h"
#include "PlugHarbor/GuardedCalls.h"
#include "PlugHarbor/SDKErrors.h"
#include "kelpcore/Text.h"

namespace crashtest {
namespace {

using CrashReportTest = CrashGuardTest;

TEST_F(CrashReportTest, KindIsWidenedByteByByteAndNameKeptAsIs) {
  // "\xC3\xA9" is two bytes, hence two code units, not one "é".
  ML::ShowPluginCrashReportDialog("K\xC3\xA9", u"\u00DCberfilter \u6F22");
  // The bytes 0xC3 and 0xA9 each become the code unit of the same value, U+00C3 and U+00A9, while
  // the plug-in name, already UTF-16, passes through untouched.
  const UTF16String expected = u"A low-level exception occurred in: \u00DCberfilter \u6F22 (K\u00C3\u00A9)";
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, expected);
  ASSERT_EQ(mDialogs.Dialogs().size(), 1u);
  EXPECT_EQ(mDialogs.Dialogs()[0].message, kelpcore::utility::UTF16to8(expected));
  // The last error text is kept apart from the event buffer, so it needs its own check; SetUp
  // emptied it, so a match comes from this report.
  EXPECT_EQ(ML::SDKErrors::GetSDKErrorString(), expected);
}

struct AnswerCase {
  int answer;
  bool suppresses;
};

class DialogAnswerTest : public CrashGuardTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DialogAnswerTest, OnlyAnswersTwoAndFourSuppressLaterDialogs) {
  // Takes over from the fixture's recorder, whose answer is 1; both share one list, which this
  // constructor empties.
  DialogRecorder dialogs(GetParam().answer);
  for (int fault = 0; fault < 3; ++fault)
    ML::CallComModuleGuarded(Plugin().nullPointer, u"Crashy");
  // Every fault is still recorded as an event.
  EXPECT_EQ(Events().size(), 3u);
  // With answer 2 the first fault shows its dialog and the next two show none, giving 1; with
  // answer 3 each of the three faults shows one.
  EXPECT_EQ(dialogs.Dialogs().size(), GetParam().suppresses ? 1u : 3u);
  EXPECT_EQ(ML::detail::CrashReportDialogsSuppressed(), GetParam().suppresses);
}

// Answer 0 breaks only into an attached debugger; none is attached here.
INSTANTIATE_TEST_SUITE_P(Answers, DialogAnswerTest,
                         ::testing::Values(AnswerCase{0, false}, AnswerCase{1, false},
                                           AnswerCase{2, true}, AnswerCase{3, false},
                                           AnswerCase{4, true}, AnswerCase{5, false}),
                         [](const auto& info) { return std::to_string(info.param.answer); });

TEST_F(CrashReportTest, SuppressionSetOnOneThreadHoldsOnOthers) {
  DialogRecorder dialogs(2);
  // Joined before the others start, so the suppression is already in force when they report.
  std::thread([] { ML::ShowPluginCrashReportDialog("ComModule", u"A"); }).join();
  std::vector<std::thread> reporters;
  for (int i = 0; i < 4; ++i)
    reporters.emplace_back([] { ML::ShowPluginCrashReportDialog("ComModule", u"B"); });
  for (auto& reporter : reporters) reporter.join();
  // Only the first thread's dialog appears; a suppression kept per thread would let all five
  // through.
  EXPECT_EQ(dialogs.Dialogs().size(), 1u);
  EXPECT_EQ(Events().size(), 5u);
}

TEST_F(CrashReportTest, FullEventBufferDropsEventButStillShowsDialog) {
  for (size_t i = 0; i < ML::SDKErrors::kMaxEvents; ++i)
    ML::SDKErrors::SetSDKInfoString(u"filler", u"");
  ML::CallComModuleGuarded(Plugin().nullPointer, u"Late");
  EXPECT_EQ(Events().size(), ML::SDKErrors::kMaxEvents);
  // The new event is the one dropped: the last entry is still a filler, not the report.
  EXPECT_EQ(Events().back().text, u"filler");
  EXPECT_EQ(mDialogs.Dialogs().size(), 1u);
  // The error text is set even when the buffer has no room for the event.
  EXPECT_EQ(ML::SDKErrors::GetSDKErrorString(), u"A low-level exception occurred in: Late (ComModule)");
}

}  // namespace
}  // namespace crashtest
