// Other processes on the same store: their commits are seen at once, even
// by a warm cache; batches of two processes wait for each other; a process
// killed at any moment leaves a sound store with every write it completed.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::HelperProcess;
using regtest::RegistryTest;
using regtest::RunHelper;
using regtest::Wide;

class RegistryProcessesTest : public RegistryTest {};

TEST_F(RegistryProcessesTest, AnotherProcessesWritesAreSeenThroughAWarmCache) {
  RegistryKey shared;
  ASSERT_EQ(shared.Create(kRegistryRoot_User, u"Shared\\Doomed"), 0);
  ASSERT_EQ(shared.Open(kRegistryRoot_User, u"Shared"), 0);
  ASSERT_EQ(shared.SetUInt32Value(u"N", 1), 0);
  RegistryKey doomed;
  ASSERT_EQ(doomed.Open(kRegistryRoot_User, u"Shared\\Doomed"), 0);
  ASSERT_EQ(doomed.SetUInt32Value(u"v", 1), 0);
  uint32_t value = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(shared.GetUInt32Value(u"N", value), 0);  // warm

  for (uint32_t next = 2; next < 6; ++next) {
    ASSERT_EQ(RunHelper({UserStore(), "set", "Shared", "n", std::to_string(next)}), 0);
    ASSERT_EQ(shared.GetUInt32Value(u"N", value), 0);
    EXPECT_EQ(value, next);
  }
  ASSERT_EQ(RunHelper({UserStore(), "set", "Shared\\New", "x", "9"}), 0);
  RegistryKey created;
  ASSERT_EQ(created.Open(shared, u"new"), 0);
  ASSERT_EQ(created.GetUInt32Value(u"X", value), 0);
  EXPECT_EQ(value, 9u);

  ASSERT_EQ(RunHelper({UserStore(), "delete", "Shared", "Doomed"}), 0);
  EXPECT_EQ(doomed.GetUInt32Value(u"v", value), kRegistry_KeyNotFound);
  EXPECT_EQ(doomed.SetUInt32Value(u"v", 2), kRegistry_KeyNotFound);
  RegistryKey probe;
  EXPECT_EQ(probe.Open(shared, u"Doomed"), kRegistry_KeyNotFound);
}

TEST_F(RegistryProcessesTest, AStoreCreatedByAnotherProcessIsSeen) {
  RegistryKey key;
  EXPECT_EQ(key.Open(kRegistryRoot_User, u"Later"), kRegistry_KeyNotFound);
  ASSERT_EQ(RunHelper({UserStore(), "set", "Later", "x", "1"}), 0);
  EXPECT_EQ(key.Open(kRegistryRoot_User, u"Later"), 0);
}

// Readers that look for the store while another process creates it, with
// its schema and first key in one commit (no later commit would hide a
// reader that missed it).
TEST_F(RegistryProcessesTest, ReadersStartedBeforeTheStoreExistSeeItsFirstCommit) {
  constexpr int kRounds = 20;
  constexpr int kReaders = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::string store = mDir.Slash() + "created-" + std::to_string(round) + ".sqlite";
    std::vector<std::unique_ptr<HelperProcess>> readers;
    std::string line;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(std::make_unique<HelperProcess>(std::vector<std::string>{store, "await", "P\\K0", "V0", "0"}));
      ASSERT_TRUE(readers.back()->ReadLine(line));
      ASSERT_EQ(line, "ready");  // it has looked: no store yet
    }
    ASSERT_EQ(RunHelper({store, "batches", "P", "1", "1"}), 0);
    for (auto& reader : readers) {
      EXPECT_TRUE(reader->ReadLine(line) && line == "0") << "a reader never saw the store's first commit";
      EXPECT_EQ(reader->Wait(10), 0);
    }
  }
}

TEST_F(RegistryProcessesTest, BatchesOfTwoProcessesDoNotDeadlock) {
  HelperProcess first({UserStore(), "batches", "First", "30", "20"});
  HelperProcess second({UserStore(), "batches", "Second", "30", "20"});
  {
    RegistryBatch batch(kRegistryRoot_User);  // this process takes part too
    RegistryKey key;
    ASSERT_EQ(key.Create(kRegistryRoot_User, u"Parent"), 0);
    ASSERT_EQ(key.SetUInt32Value(u"v", 1), 0);
  }
  EXPECT_EQ(first.Wait(60), 0);
  EXPECT_EQ(second.Wait(60), 0);
  EXPECT_EQ(regtest::CountStoredValues(UserStore()), 1 + 2 * 30 * 20);
  EXPECT_EQ(regtest::IntegrityCheck(UserStore()), "ok");
}

// Every write the child reported complete is in the store after SIGKILL.
void ExpectReportedWrites(const std::set<unsigned>& reported) {
  for (unsigned n : reported) {
    RegistryKey key;
    ASSERT_EQ(key.Open(kRegistryRoot_User, u"Loop\\K" + Wide(std::to_string(n % 64))), 0) << n;
    uint32_t value = 0;
    ASSERT_EQ(key.GetUInt32Value(u"V" + Wide(std::to_string(n)), value), 0) << n;
    EXPECT_EQ(value, n);
  }
}

TEST_F(RegistryProcessesTest, AKilledWriterLeavesASoundStoreWithItsCompletedWrites) {
  std::mt19937 random(7);
  std::set<unsigned> reported;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    HelperProcess writer({UserStore(), "loop", "Loop"});
    // The child restarts its numbering; keep its reports of this round.
    std::set<unsigned> thisRound;
    const unsigned killAfter = 20 + random() % 200;
    std::string line;
    while (thisRound.size() < killAfter && writer.ReadLine(line)) thisRound.insert(std::stoul(line));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    writer.Kill();
    while (writer.ReadLine(line)) thisRound.insert(std::stoul(line));  // reported before it died
    ASSERT_GE(thisRound.size(), killAfter);

    ResetRegistryStores();
    EXPECT_EQ(regtest::IntegrityCheck(UserStore()), "ok");
    ExpectReportedWrites(thisRound);
    // The next round overwrites the same values from 0: only check this round's.
    reported = std::move(thisRound);
  }
  EXPECT_FALSE(reported.empty());
}

}  // namespace
