// Batches: one transaction per outermost batch of a root on one thread,
// committed when it ends (also when left by an exception); other threads'
// writes wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;

// Each test writes through mKey, a key made before the test body runs, and reads the result back
// in two ways. Reads through the key also see what the open batch holds, while CommittedValues
// counts rows in the store file and so misses them. Taking that count inside and after a batch's
// scope shows when the commit happened.
class RegistryBatchTest : public RegistryTest {
 protected:
  // What another connection sees: committed values only.
  long long CommittedValues() { return regtest::QueryStore(UserStore(), "SELECT count(*) FROM vals"); }

  RegistryKey mKey;
  void SetUp() override {
    RegistryTest::SetUp();
    // Created outside a batch and given no values, so the counts in the tests start from 0.
    ASSERT_EQ(mKey.Create(kRegistryRoot_User, u"Batch"), 0);
  }
};

TEST_F(RegistryBatchTest, OutermostBatchCommitsEverythingAtItsEnd) {
  {
    RegistryBatch outer(kRegistryRoot_User);
    ASSERT_EQ(mKey.SetUInt32Value(u"a", 1), 0);
    {
      RegistryBatch inner(kRegistryRoot_User);
      ASSERT_EQ(mKey.SetUInt32Value(u"b", 2), 0);
      RegistryKey child;
      ASSERT_EQ(child.Create(mKey, u"Child"), 0);
      ASSERT_EQ(child.SetStringValue(u"c", u"3"), 0);
    }
    EXPECT_EQ(CommittedValues(), 0);  // the inner end does not commit
    uint32_t value = 0;
    EXPECT_EQ(mKey.GetUInt32Value(u"b", value), 0);  // own writes are visible
    EXPECT_EQ(value, 2u);
  }
  // The three are a and b on mKey and c on Child.
  EXPECT_EQ(CommittedValues(), 3);
}

TEST_F(RegistryBatchTest, ABatchLeftByAnExceptionStillCommits) {
  try {
    RegistryBatch batch(kRegistryRoot_User);
    ASSERT_EQ(mKey.SetUInt32Value(u"a", 1), 0);
    throw std::runtime_error("loader failed");
  } catch (const std::runtime_error&) {
  }
  // Unwinding ends the batch before the handler is entered, so the count comes after the commit.
  EXPECT_EQ(CommittedValues(), 1);
}

TEST_F(RegistryBatchTest, ABatchCoversOnlyItsRootAndIgnoresBadRoots) {
  RegistryBatch bad(7);
  RegistryBatch machine(kRegistryRoot_Machine);
  ASSERT_EQ(mKey.SetUInt32Value(u"a", 1), 0);
  // Neither batch covers the user root, so this write commits on its own while both are still in
  // scope.
  EXPECT_EQ(CommittedValues(), 1);
}

TEST_F(RegistryBatchTest, FailedWritesInsideABatchDoNotSpoilIt) {
  RegistryKey doomed;
  ASSERT_EQ(doomed.Create(mKey, u"Doomed"), 0);
  {
    RegistryBatch batch(kRegistryRoot_User);
    ASSERT_EQ(mKey.SetUInt32Value(u"a", 1), 0);
    ASSERT_EQ(mKey.DeleteSubKey(u"Doomed"), 0);
    EXPECT_EQ(doomed.SetUInt32Value(u"x", 1), kRegistry_KeyNotFound);
    EXPECT_EQ(mKey.DeleteValue(u"missing"), kRegistry_ValueNotFound);
    ASSERT_EQ(mKey.SetUInt32Value(u"b", 2), 0);
  }
  // a and b, written before and after the failures.
  EXPECT_EQ(CommittedValues(), 2);
}

TEST_F(RegistryBatchTest, OtherThreadsWaitForTheBatchToWrite) {
  std::atomic<bool> otherWrote{false};
  // Declared outside the batch's scope because the join must come after the batch ends: joined
  // inside, the two threads would wait for each other.
  std::thread other;
  {
    RegistryBatch batch(kRegistryRoot_User);
    ASSERT_EQ(mKey.SetUInt32Value(u"mine", 1), 0);
    other = std::thread([&] {
      RegistryKey key;
      EXPECT_EQ(key.Open(kRegistryRoot_User, u"Batch"), 0);
      EXPECT_EQ(key.SetUInt32Value(u"theirs", 2), 0);
      otherWrote = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherWrote);
    ASSERT_EQ(mKey.SetUInt32Value(u"mine too", 3), 0);
  }
  other.join();
  EXPECT_TRUE(otherWrote);
  EXPECT_EQ(CommittedValues(), 3);
}

}  // namespace
