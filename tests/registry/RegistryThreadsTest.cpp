// Several threads on one store at once, with and without batches and
// snapshots: every write lands and the store stays sound.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;
using regtest::Wide;

class RegistryThreadsTest : public RegistryTest {};

TEST_F(RegistryThreadsTest, ConcurrentWritersBatchesAndReaders) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  RegistryKey shared;
  ASSERT_EQ(shared.Create(kRegistryRoot_User, u"Shared"), 0);
  ASSERT_EQ(shared.SetUInt64Value(u"counter", 0), 0);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      RegistryKey own;
      ASSERT_EQ(own.Create(kRegistryRoot_User, u"Thread" + Wide(std::to_string(t))), 0);
      RegistryKey reader;
      ASSERT_EQ(reader.Open(kRegistryRoot_User, u"shared", RegistryAccess::kRead), 0);
      for (int round = 0; round < kRounds; ++round) {
        // Two of three threads work inside a snapshot, shared by some of
        // them at any moment and ended by the others' reads.
        std::optional<RegistrySnapshot> snapshot;
        if (t % 3 != 2) snapshot.emplace(kRegistryRoot_User);
        if (t % 2 == 0) {
          RegistryBatch batch(kRegistryRoot_User);
          ASSERT_EQ(own.SetUInt32Value(u"low", static_cast<uint32_t>(round)), 0);
          ASSERT_EQ(own.SetUInt32Value(u"high", static_cast<uint32_t>(round)), 0);
        } else {
          ASSERT_EQ(own.SetUInt32Value(u"low", static_cast<uint32_t>(round)), 0);
          ASSERT_EQ(own.SetUInt32Value(u"high", static_cast<uint32_t>(round)), 0);
        }
        RegistryKey child;
        ASSERT_TRUE(RegistrySucceeded(child.Create(own, u"Child" + Wide(std::to_string(round % 3)))));
        // Some reads inside a snapshot take a whole subtree at once.
        if (snapshot && round % 4 == t % 4) {
          ASSERT_EQ(own.ReadSubtree(), 0);
        }
        uint64_t counter = 0;
        ASSERT_EQ(reader.GetUInt64Value(u"COUNTER", counter), 0);
        std::vector<RegistryKey> children;
        ASSERT_EQ(own.EnumerateSubKeys(children), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    RegistryKey own;
    ASSERT_EQ(own.Open(kRegistryRoot_User, u"Thread" + Wide(std::to_string(t))), 0);
    uint32_t low = 0, high = 0;
    EXPECT_EQ(own.GetUInt32Value(u"low", low), 0);
    EXPECT_EQ(own.GetUInt32Value(u"high", high), 0);
    EXPECT_EQ(low, kRounds - 1u);
    EXPECT_EQ(high, kRounds - 1u);
    std::vector<RegistryKey> children;
    ASSERT_EQ(own.EnumerateSubKeys(children), 0);
    EXPECT_EQ(children.size(), 3u);
  }
  EXPECT_EQ(regtest::IntegrityCheck(UserStore()), "ok");
}

}  // namespace
