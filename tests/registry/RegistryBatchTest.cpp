// Batches: their writes gathered in memory, seen by every read of the
// process, and written in one transaction when the last batch ends (also
// when left by an exception); other threads' writes join them; no lock is
// held on the store meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;

class RegistryBatchTest : public RegistryTest {
 protected:
  // What another connection sees: committed values only.
  long long CommittedValues() { return regtest::CountStoredValues(UserStore()); }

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

TEST_F(RegistryBatchTest, CommitSaysWhetherTheGatheredWritesAreSafe) {
  {
    RegistryBatch outer(kRegistryRoot_User);
    RegistryBatch inner(kRegistryRoot_User);
    ASSERT_EQ(mKey.SetUInt32Value(u"a", 1), 0);
    EXPECT_EQ(inner.Commit(), 0);  // the outer batch's end commits
    EXPECT_EQ(CommittedValues(), 0);
    EXPECT_EQ(outer.Commit(), 0);
    EXPECT_EQ(CommittedValues(), 1);
    EXPECT_EQ(outer.Commit(), 0);  // once only; the ends do nothing more
  }
  EXPECT_EQ(CommittedValues(), 1);

  // A commit that the disk refuses (the file-size limit stands in for a
  // full disk) says so, in a process of its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AbandonRegistryStoresInForkedChild();
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    RegistryBatch batch(kRegistryRoot_User);
    RegistryKey key;
    if (key.Open(kRegistryRoot_User, u"Batch") != 0) _exit(3);
    if (key.SetBinaryValue(u"large", std::vector<uint8_t>(1 << 20, 7)) != 0) _exit(4);
    _exit(batch.Commit() < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the refused commit was called a success";
  EXPECT_EQ(CommittedValues(), 1);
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

TEST_F(RegistryBatchTest, OtherThreadsWritesJoinTheBatch) {
  {
    RegistryBatch batch(kRegistryRoot_User);
    ASSERT_EQ(mKey.SetUInt32Value(u"mine", 1), 0);
    std::thread other([&] {
      RegistryKey key;
      EXPECT_EQ(key.Open(kRegistryRoot_User, u"Batch"), 0);
      EXPECT_EQ(key.SetUInt32Value(u"theirs", 2), 0);
    });
    other.join();  // without waiting for the batch
    uint32_t value = 0;
    EXPECT_EQ(mKey.GetUInt32Value(u"theirs", value), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(CommittedValues(), 0);
  }
  EXPECT_EQ(CommittedValues(), 2);
}

// An open batch holds no lock on the store: another process writes and
// commits meanwhile, and both end up stored.
TEST_F(RegistryBatchTest, AnotherProcessCommitsWhileABatchIsOpen) {
  RegistryBatch batch(kRegistryRoot_User);
  ASSERT_EQ(mKey.SetUInt32Value(u"mine", 1), 0);
  RegistryKey made;
  ASSERT_EQ(made.Create(mKey, u"Made"), 0);
  // A batch that held the write lock would make the helper give up after
  // the busy timeout and fail.
  ASSERT_EQ(regtest::RunHelper({UserStore(), "set", "Batch", "theirs", "2"}), 0);
  EXPECT_EQ(CommittedValues(), 1);
  uint32_t value = 0;
  EXPECT_EQ(mKey.GetUInt32Value(u"theirs", value), 0);
  EXPECT_EQ(value, 2u);
}

// Keys made inside a batch: reads see them in name order among the
// store's keys; their handles work after the commit, as do handles opened
// anew; a key deleted and made again is one fresh key.
TEST_F(RegistryBatchTest, KeysMadeInABatchReadAsStoredAndKeepTheirHandles) {
  RegistryKey stored;
  ASSERT_EQ(stored.Create(mKey, u"B-stored"), 0);
  ASSERT_EQ(stored.SetUInt32Value(u"old", 1), 0);
  RegistryKey made, deep;
  {
    RegistryBatch batch(kRegistryRoot_User);
    ASSERT_EQ(made.Create(mKey, u"a-Made"), 0);
    EXPECT_EQ(RegistryKey().Create(mKey, u"A-MADE"), kRegistry_KeyExisted);
    ASSERT_EQ(deep.Create(kRegistryRoot_User, u"Batch\\a-made\\Deep\\er"), 0);
    ASSERT_EQ(deep.SetStringValue(u"Text", u"t"), 0);
    ASSERT_EQ(made.SetUInt32Value(u"v", 7), 0);
    RegistryKey other;
    ASSERT_EQ(other.Create(mKey, u"C"), 0);
    std::vector<RegistryKey> children;
    ASSERT_EQ(mKey.EnumerateSubKeys(children), 0);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].GetName(), u"a-Made");
    EXPECT_EQ(children[1].GetName(), u"B-stored");
    EXPECT_EQ(children[2].GetName(), u"C");
    // The stored key deleted, then made again under the same name.
    ASSERT_EQ(mKey.DeleteSubKey(u"b-stored"), 0);
    uint32_t value = 0;
    EXPECT_EQ(stored.GetUInt32Value(u"old", value), kRegistry_KeyNotFound);
    RegistryKey again;
    ASSERT_EQ(again.Create(mKey, u"B-Stored"), 0);
    EXPECT_EQ(again.GetUInt32Value(u"old", value), kRegistry_ValueNotFound);
    ASSERT_EQ(again.SetUInt32Value(u"new", 2), 0);
    std::vector<UTF16String> names;
    ASSERT_EQ(made.EnumerateValueNames(names), 0);
    EXPECT_EQ(names, std::vector<UTF16String>{u"v"});
    EXPECT_EQ(CommittedValues(), 1);
  }
  EXPECT_EQ(CommittedValues(), 3);  // v, Text, new: old went with its key
  uint32_t value = 0;
  EXPECT_EQ(made.GetUInt32Value(u"v", value), 0);
  EXPECT_EQ(value, 7u);
  ASSERT_EQ(made.SetUInt32Value(u"after", 8), 0);  // a handle made in the batch writes to the stored key
  RegistryKey reopened;
  ASSERT_EQ(reopened.Open(kRegistryRoot_User, u"Batch\\A-MADE"), 0);
  EXPECT_EQ(reopened.GetUInt32Value(u"after", value), 0);
  UTF16String text;
  EXPECT_EQ(deep.GetStringValue(u"text", text), 0);
  EXPECT_EQ(text, u"t");
  EXPECT_EQ(regtest::QueryStore(UserStore(), "SELECT count(*) FROM keys WHERE name = 'B-Stored'"), 1);
  EXPECT_EQ(regtest::QueryStore(UserStore(), "SELECT count(*) FROM keys"), 7);  // root, Batch and 5 below
}

// Values of a stored key changed in a batch read, list and delete as the
// store will hold them once it ends.
TEST_F(RegistryBatchTest, ValuesChangedInABatchReadAsStored) {
  ASSERT_EQ(mKey.SetUInt32Value(u"b", 1), 0);
  ASSERT_EQ(mKey.SetStringValue(u"D", u"d"), 0);
  auto names = [&] {
    std::vector<UTF16String> listed;
    EXPECT_EQ(mKey.EnumerateValueNames(listed), 0);
    return listed;
  };
  const std::vector<UTF16String> expected = {u"a", u"c", u"D"};
  {
    RegistryBatch batch(kRegistryRoot_User);
    ASSERT_EQ(mKey.SetUInt32Value(u"a", 2), 0);
    ASSERT_EQ(mKey.DeleteValue(u"B"), 0);
    EXPECT_EQ(mKey.DeleteValue(u"b"), kRegistry_ValueNotFound);
    ASSERT_EQ(mKey.SetUInt64Value(u"c", 3), 0);
    uint32_t number = 0;
    EXPECT_EQ(mKey.GetUInt32Value(u"b", number), kRegistry_ValueNotFound);
    EXPECT_EQ(mKey.GetUInt32Value(u"c", number), kRegistry_WrongType);
    UTF16String text;
    EXPECT_EQ(mKey.GetStringValue(u"d", text), 0);  // from the store, beneath
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(CommittedValues(), 2);
  }
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(CommittedValues(), 3);
}

TEST_F(RegistryBatchTest, AKeyWhoseParentAnotherProcessDeletedIsLostWithItsHandle) {
  RegistryKey parent;
  ASSERT_EQ(parent.Create(mKey, u"Parent"), 0);
  RegistryKey made;
  {
    RegistryBatch batch(kRegistryRoot_User);
    ASSERT_EQ(made.Create(parent, u"Child"), 0);
    ASSERT_EQ(made.SetUInt32Value(u"v", 1), 0);
    ASSERT_EQ(mKey.SetUInt32Value(u"kept", 1), 0);
    ASSERT_EQ(regtest::RunHelper({UserStore(), "delete", "Batch", "Parent"}), 0);
  }
  uint32_t value = 0;
  EXPECT_EQ(made.GetUInt32Value(u"v", value), kRegistry_KeyNotFound);
  EXPECT_EQ(made.SetUInt32Value(u"v", 2), kRegistry_KeyNotFound);
  EXPECT_EQ(mKey.GetUInt32Value(u"kept", value), 0);
  EXPECT_EQ(CommittedValues(), 1);
  EXPECT_EQ(regtest::IntegrityCheck(UserStore()), "ok");
}

}  // namespace
