/*
 * Checks how messages travel from a station to its listeners, either at once by broadcast or later
 * through a queue that a flush empties. Each fixture test registers the same station name and
 * disposes of it afterwards, so the name is free for the next one. The listeners record what
 * arrives in mReceived or in local counters, which the tests compare after the delivery.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "XKT/Messaging.h"

namespace {

using XKT::ImmutableString;
namespace Stations = XKT::StationRegistry;
namespace Utils = XKT::StationUtils;

// Passes itself to MessageOf, which gives the type its own MessageID; listeners compare that ID
// before casting down.
class PingMessage : public XKT::MessageOf<PingMessage> {
 public:
  explicit PingMessage(int n) : number(n) {}
  int number;
};

class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Stations::RegisterStation(mStation), 0); }
  void TearDown() override {
    // Disposal comes before the flush, so messages still queued find no listener whose captured
    // locals ended with the test body.
    Stations::DisposeStation(mStation);
    Utils::FlushPostedMessagesOnUIThread();
  }
  void Listen() {
    Stations::AddListener(mStation, [this](const XKT::Message& m) {
      // A failed assertion returns from the lambda only, which keeps the cast below from running
      // on another message type.
      ASSERT_EQ(m.GetMessageID(), PingMessage::MessageID());
      mReceived.push_back(static_cast<const PingMessage&>(m).number);
    });
  }

  ImmutableString mStation = ImmutableString::CreateStatic("test.messaging");
  std::vector<int> mReceived;
};

TEST_F(MessagingTest, MessageIdsAreTheHashOfTheTypeNameAndDiffer) {
  EXPECT_EQ(PingMessage::MessageID(), XKT::HashMessageTypeName(typeid(PingMessage).name()));
  EXPECT_NE(PingMessage::MessageID(), XKT::SetStatusTextMessage::MessageID());
  EXPECT_EQ(XKT::HashMessageTypeName(""), 2166136261u);
}

TEST_F(MessagingTest, BroadcastDeliversBeforeReturning) {
  Listen();
  Utils::BroadcastMessage(mStation, std::make_shared<PingMessage>(7));
  EXPECT_EQ(mReceived, std::vector<int>{7});
}

// Posting from the flushing thread itself does not deliver early either: all three messages stay
// pending until the flush, then arrive as 1, 2, 3.
TEST_F(MessagingTest, PostedMessagesWaitForTheFlushAndKeepTheirOrder) {
  Listen();
  for (int i = 1; i <= 3; ++i) Utils::PostMessageToUIThread(mStation, std::make_shared<PingMessage>(i), false);
  EXPECT_TRUE(mReceived.empty());
  EXPECT_EQ(Utils::PendingPostedMessageCount(), 3u);
  Utils::FlushPostedMessagesOnUIThread();
  EXPECT_EQ(mReceived, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Utils::PendingPostedMessageCount(), 0u);
}

TEST_F(MessagingTest, MessagesPostedFromOtherThreadsArriveOnTheFlushingThread) {
  const std::thread::id flusher = std::this_thread::get_id();
  int onFlusher = 0;
  Stations::AddListener(mStation, [&](const XKT::Message&) {
    // A plain int is enough, because only the flushing thread ever increments it.
    if (std::this_thread::get_id() == flusher) ++onFlusher;
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 25; ++i) Utils::PostMessageToUIThread(mStation, std::make_shared<PingMessage>(i), false);
    });
  // All posters must finish before the flush, or late messages would be missed by the count of 4 ×
  // 25 = 100.
  for (auto& p : posters) p.join();
  Utils::FlushPostedMessagesOnUIThread();
  EXPECT_EQ(onFlusher, 100);
}

// Message 1 makes the listener post message 2 in mid-flush, and the same flush delivers it too;
// message 2 then disposes of the station whose listener is still running. One flush therefore
// yields {1, 2}.
TEST_F(MessagingTest, ListenerMayPostAndDisposeDuringDelivery) {
  Stations::AddListener(mStation, [this](const XKT::Message& m) {
    int n = static_cast<const PingMessage&>(m).number;
    mReceived.push_back(n);
    if (n == 1) Utils::PostMessageToUIThread(mStation, std::make_shared<PingMessage>(2), false);
    if (n == 2) Stations::DisposeStation(mStation);
  });
  Utils::PostMessageToUIThread(mStation, std::make_shared<PingMessage>(1), false);
  Utils::FlushPostedMessagesOnUIThread();
  EXPECT_EQ(mReceived, (std::vector<int>{1, 2}));
  EXPECT_FALSE(Stations::IsRegistered(mStation));
}

TEST_F(MessagingTest, UnknownStationsDropMessagesAndRefuseListeners) {
  const auto unknown = ImmutableString::CreateStatic("test.messaging.unknown");
  // Zero is the answer for a refused listener, not a usable ID.
  EXPECT_EQ(Stations::AddListener(unknown, [](const XKT::Message&) {}), 0u);
  EXPECT_NO_THROW(Utils::BroadcastMessage(unknown, std::make_shared<PingMessage>(1)));
  // The fixture has already registered this station, so a second registration is refused.
  EXPECT_EQ(Stations::RegisterStation(mStation), XKT::kStationExists);
  EXPECT_EQ(Stations::DisposeStation(unknown), XKT::kStationUnknown);
}

TEST_F(MessagingTest, RemovedListenerHearsNothing) {
  int heard = 0;
  auto id = Stations::AddListener(mStation, [&](const XKT::Message&) { ++heard; });
  Stations::RemoveListener(id);
  Utils::BroadcastMessage(mStation, std::make_shared<PingMessage>(1));
  EXPECT_EQ(heard, 0);
}

}  // namespace
