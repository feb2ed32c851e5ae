// The SDK event buffer: bound, last texts, priorities, change messages.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LifecycleSteps.h"
#include "PlugHarbor/SDKErrors.h"
#include "XKT/Messaging.h"

namespace {

using namespace ML::SDKErrors;

// Returns a snapshot: reports made after the call do not show in it, so a test fetches again after
// each step it checks.
std::vector<Event> Buffer() {
  std::vector<Event> events;
  GetEventBuffer(events);
  return events;
}

// The digits are ASCII, so widening them one by one to UTF-16 keeps the text: Numbered(u"error ",
// 99) gives u"error 99".
UTF16String Numbered(const char16_t* prefix, int n) {
  std::string digits = std::to_string(n);
  return prefix + UTF16String(digits.begin(), digits.end());
}

// Starts every test with the station registered, an empty buffer, no last
// texts and nothing posted, and counts the change messages that reach the
// station.
class SDKEventsTest : public ::testing::Test {
 protected:
  // The order matters. The station must be registered before a listener can be added to it, and
  // the old messages must be flushed before that listener exists, or they would count as changes
  // of this test. Fetching the three last texts is what empties them; their values are of no
  // interest here.
  void SetUp() override {
    ML::InitializeSDKErrors();
    XKT::StationUtils::FlushPostedMessagesOnUIThread();
    ClearEventBuffer(false);
    GetSDKErrorString();
    GetSDKWarningString();
    GetSDKInfoString();
    mListener = XKT::StationRegistry::AddListener(SDKEventStation(), [this](const XKT::Message& m) {
      if (m.GetMessageID() == SDKEventBufferChanged::MessageID()) ++mChanges;
    });
    ASSERT_NE(mListener, 0u);
  }
  // The listener's lambda holds this fixture's address, so it has to be removed before the fixture
  // is destroyed.
  void TearDown() override { XKT::StationRegistry::RemoveListener(mListener); }

  // Delivers what reports posted, and answers how many changes arrived.
  int FlushedChanges() {
    // Reading and zeroing in one exchange means each answer covers the time since the previous
    // call, so a test can check several steps in turn.
    XKT::StationUtils::FlushPostedMessagesOnUIThread();
    return mChanges.exchange(0);
  }

  XKT::ListenerID mListener = 0;
  std::atomic<int> mChanges{0};
};

TEST_F(SDKEventsTest, BufferHoldsHundredEventsAndDropsFurtherReports) {
  // Numbers 0 to 99 make exactly 100 events, the bound, and each stored report posts one change.
  for (int i = 0; i < 100; ++i) SetSDKErrorString(Numbered(u"error ", i), u"");
  EXPECT_EQ(Buffer().size(), 100u);
  EXPECT_EQ(FlushedChanges(), 100);

  // Report 101 finds the buffer full: it is not stored, does not push out the oldest event and
  // posts no change.
  SetSDKErrorString(u"dropped", u"details");
  EXPECT_EQ(Buffer().size(), 100u);
  EXPECT_EQ(Buffer().back().text, u"error 99");
  EXPECT_EQ(FlushedChanges(), 0);
  // The dropped report is still the last error text.
  EXPECT_EQ(GetSDKErrorString(), u"dropped");

  ClearEventBuffer(false);
  // Clearing makes room again, so a report after the bound was reached is stored and announced as
  // usual.
  SetSDKWarningString(u"after clear", u"");
  ASSERT_EQ(Buffer().size(), 1u);
  EXPECT_EQ(FlushedChanges(), 1);
}

TEST_F(SDKEventsTest, ReportsPostChangesForTheUserInterfaceThread) {
  SetSDKInfoString(u"info", u"");
  // Nothing reaches the listener until the user-interface thread flushes.
  EXPECT_EQ(mChanges.load(), 0);
  EXPECT_EQ(FlushedChanges(), 1);
}

TEST_F(SDKEventsTest, GetEventBufferCopiesEventsInOrderAndReplacesContents) {
  SetSDKInfoString(u"first", u"first details");
  SetSDKWarningString(u"second", u"");
  SetSDKErrorString(u"third", u"third details");

  // Five events to begin with, so that appending would leave eight and overwriting in place would
  // leave five, where three are expected.
  std::vector<Event> copy(5);  // former contents are discarded
  GetEventBuffer(copy);
  ASSERT_EQ(copy.size(), 3u);
  // The priority follows from the call used: 1 for information, 2 for a warning, 3 for an error.
  const struct {
    int32_t priority;
    const char16_t* text;
    const char16_t* details;
  } expected[] = {{1, u"first", u"first details"}, {2, u"second", u""}, {3, u"third", u"third details"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copy[i].priority, expected[i].priority);
    EXPECT_EQ(copy[i].text, expected[i].text);
    EXPECT_EQ(copy[i].details, expected[i].details);
    EXPECT_FALSE(copy[i].read);
  }

  // A later report grows the buffer to four but leaves the earlier copy at three, since the copy
  // is independent of the buffer.
  SetSDKInfoString(u"fourth", u"");
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(Buffer().size(), 4u);
}

TEST_F(SDKEventsTest, LastTextsAreKeptPerKindAndEmptiedWhenFetched) {
  // Two errors in a row show that one text is kept per kind: the second replaces the first,
  // although both events stay in the buffer and count among the four below.
  SetSDKErrorString(u"error 1", u"");
  SetSDKErrorString(u"error 2", u"");
  SetSDKWarningString(u"warning", u"");
  SetSDKInfoString(u"info", u"");

  EXPECT_EQ(GetSDKErrorString(), u"error 2");
  EXPECT_EQ(GetSDKErrorString(), u"");
  EXPECT_EQ(GetSDKWarningString(), u"warning");
  EXPECT_EQ(GetSDKWarningString(), u"");
  EXPECT_EQ(GetSDKInfoString(), u"info");
  EXPECT_EQ(GetSDKInfoString(), u"");
  // Fetching a text leaves the buffer alone, and clearing leaves the texts.
  EXPECT_EQ(Buffer().size(), 4u);
  SetSDKInfoString(u"kept", u"");
  ClearEventBuffer(true);
  EXPECT_EQ(GetSDKInfoString(), u"kept");
}

TEST_F(SDKEventsTest, HighestPriorityCountsUnreadEventsOnly) {
  EXPECT_EQ(GetHighestEventPriorityInBuffer(), 0);
  SetSDKInfoString(u"i", u"");
  EXPECT_EQ(GetHighestEventPriorityInBuffer(), 1);
  // The warning comes after the error on purpose: an answer of 3 shows that the highest priority
  // is reported, not the latest one.
  SetSDKErrorString(u"e", u"");
  SetSDKWarningString(u"w", u"");
  EXPECT_EQ(GetHighestEventPriorityInBuffer(), 3);

  // Marking as read sets a flag and removes nothing: the priority falls to 0 while all three
  // events remain in the buffer.
  MarkAllEventsAsRead();
  EXPECT_EQ(GetHighestEventPriorityInBuffer(), 0);
  const auto events = Buffer();
  ASSERT_EQ(events.size(), 3u);
  for (const Event& event : events) EXPECT_TRUE(event.read);

  // The new warning is the one unread event, so the answer is 2 even though an error of priority
  // 3, already read, is still held.
  SetSDKWarningString(u"w2", u"");
  EXPECT_EQ(GetHighestEventPriorityInBuffer(), 2);
}

TEST_F(SDKEventsTest, ClearAndMarkReadBroadcastOnTheCallingThread) {
  // The lambdas capture nothing, which lets them convert to the plain function pointer in the
  // table. The last two cases show that a change is announced even if there was nothing to clear
  // or mark.
  const struct {
    const char* what;
    void (*act)();
    int changes;
  } cases[] = {
      {"clear without notify", [] { ClearEventBuffer(false); }, 0},
      {"clear with notify, empty buffer", [] { ClearEventBuffer(true); }, 1},
      {"mark read, empty buffer", [] { MarkAllEventsAsRead(); }, 1},
  };
  for (const auto& c : cases) {
    mChanges = 0;
    c.act();
    // Delivered before the call returned: no flush needed.
    EXPECT_EQ(mChanges.load(), c.changes) << c.what;
  }
  SetSDKErrorString(u"e", u"");
  // Delivers and discards the change posted by the report itself, so that the count of 1 below can
  // come from the clearing alone.
  FlushedChanges();
  ClearEventBuffer(true);
  EXPECT_EQ(mChanges.load(), 1);
  EXPECT_TRUE(Buffer().empty());
}

TEST_F(SDKEventsTest, StationComesAndGoesWithLifecycleButBufferStays) {
  SetSDKInfoString(u"before shut-down", u"");
  // Shut-down takes away the station but not the storage: a report made while stopped still enters
  // the buffer and sets the last text.
  ML::ShutdownSDKErrors();
  EXPECT_FALSE(XKT::StationRegistry::IsRegistered(SDKEventStation()));
  SetSDKErrorString(u"while stopped", u"");
  EXPECT_EQ(Buffer().size(), 2u);
  EXPECT_EQ(GetSDKErrorString(), u"while stopped");

  ML::InitializeSDKErrors();
  EXPECT_TRUE(XKT::StationRegistry::IsRegistered(SDKEventStation()));
  EXPECT_EQ(Buffer().size(), 2u);
  EXPECT_EQ(SDKEventStation().View(), "ml.suitevoxsupport.sdkeventsuite");
}

TEST_F(SDKEventsTest, ReportsFromManyThreadsAreAllKeptBelowTheBound) {
  constexpr int kThreads = 8;
  constexpr int kReportsEach = 12;  // 96 events, below the bound
  // Packs thread and sequence number into one value: report 5 of thread 3 has the text "3005".
  // This can be undone as long as a thread makes at most 1000 reports.
  auto report = [](int thread, int count) {
    for (int i = 0; i < count; ++i)
      SetSDKWarningString(Numbered(u"", thread * 1000 + i), Numbered(u"thread ", thread));
  };
  std::vector<std::thread> reporters;
  for (int t = 0; t < kThreads; ++t) reporters.emplace_back(report, t, kReportsEach);
  for (auto& reporter : reporters) reporter.join();

  const auto events = Buffer();
  ASSERT_EQ(events.size(), size_t{kThreads * kReportsEach});
  // Each thread's reports are all there, in the order it made them.
  std::vector<int> next(kThreads, 0);
  for (const Event& event : events) {
    const int value = std::stoi(std::string(event.text.begin(), event.text.end()));
    const int thread = value / 1000;
    // Fatal, because the thread number is used as an index into next on the following line.
    ASSERT_LT(thread, kThreads);
    EXPECT_EQ(value % 1000, next[thread]++);
  }
  EXPECT_EQ(FlushedChanges(), kThreads * kReportsEach);

  // Past the bound exactly 100 stay and exactly 100 changes were posted.
  reporters.clear();
  // The buffer holds 96 events, so 4 of these 96 further reports fit and the other 92 are dropped;
  // which threads win those places is left open.
  for (int t = 0; t < kThreads; ++t) reporters.emplace_back(report, t, kReportsEach);
  for (auto& reporter : reporters) reporter.join();
  EXPECT_EQ(Buffer().size(), kMaxEvents);
  EXPECT_EQ(FlushedChanges(), int(kMaxEvents) - kThreads * kReportsEach);
}

}  // namespace
