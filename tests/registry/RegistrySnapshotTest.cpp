// Snapshots: the reads of a thread inside one see one state of the store
// (an uncached key read after another process's commit still reads as
// before it), later reads see every commit made meanwhile, other threads
// and writes are never held to the old state.
#include <gtest/gtest.h>

#include <thread>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;
using regtest::RunHelper;

class RegistrySnapshotTest : public RegistryTest {
 protected:
  // Another process writes, so this process has nothing cached.
  void SetUp() override {
    RegistryTest::SetUp();
    for (const char* key : {"A", "B", "C"}) ASSERT_EQ(Set(key, 1), 0);
  }
  int Set(const std::string& key, uint32_t value) {
    return RunHelper({UserStore(), "set", key, "v", std::to_string(value)});
  }
  static uint32_t Read(const char16_t* path) {
    RegistryKey key;
    uint32_t value = 0;
    EXPECT_EQ(key.Open(kRegistryRoot_User, path), 0);
    EXPECT_EQ(key.GetUInt32Value(u"v", value), 0);
    return value;
  }
};

TEST_F(RegistrySnapshotTest, ReadsInsideSeeOneStateAndLaterReadsSeeWhatWasCommitted) {
  {
    RegistrySnapshot outer(kRegistryRoot_User);
    EXPECT_EQ(Read(u"A"), 1u);  // starts the shared transaction
    {
      RegistrySnapshot inner(kRegistryRoot_User);
      ASSERT_EQ(Set("B", 2), 0);
      EXPECT_EQ(Read(u"B"), 1u);
    }
    ASSERT_EQ(Set("C", 2), 0);
    EXPECT_EQ(Read(u"C"), 1u);  // the inner end left the transaction open
  }
  EXPECT_EQ(Read(u"B"), 2u);
  EXPECT_EQ(Read(u"C"), 2u);
  {
    RegistrySnapshot again(kRegistryRoot_User);  // a new transaction: the latest state
    ASSERT_EQ(Set("A", 3), 0);
    EXPECT_EQ(Read(u"A"), 3u);
  }
}

TEST_F(RegistrySnapshotTest, AThreadWithoutASnapshotSeesTheLatestStore) {
  RegistrySnapshot snapshot(kRegistryRoot_User);
  EXPECT_EQ(Read(u"A"), 1u);
  ASSERT_EQ(Set("C", 2), 0);
  uint32_t seen = 0;
  std::thread([&] {
    RegistrySnapshot own(kRegistryRoot_User);  // another holder shares the state
    seen = Read(u"C");
  }).join();
  EXPECT_EQ(seen, 1u);
  ASSERT_EQ(Set("B", 2), 0);
  std::thread([&] { seen = Read(u"B"); }).join();
  EXPECT_EQ(seen, 2u);
}

TEST_F(RegistrySnapshotTest, WritesAndBatchesInsideASnapshotWriteToTheLatestStore) {
  RegistrySnapshot snapshot(kRegistryRoot_User);
  EXPECT_EQ(Read(u"A"), 1u);
  ASSERT_EQ(Set("B", 2), 0);
  RegistryKey key;
  ASSERT_EQ(key.Open(kRegistryRoot_User, u"A"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"w", 5), 0);
  EXPECT_EQ(Read(u"B"), 2u);  // the write ended the old state
  {
    RegistryBatch batch(kRegistryRoot_User);
    for (const char16_t* path : {u"Files\\One", u"Files\\Two", u"Files\\Three"}) {
      RegistryKey file;
      ASSERT_EQ(file.Create(kRegistryRoot_User, path), 0);
      ASSERT_EQ(file.SetUInt32Value(u"v", 7), 0);
    }
    RegistrySnapshot inner(kRegistryRoot_User);
    EXPECT_EQ(Read(u"Files\\Two"), 7u);  // reads inside a batch see its writes
    EXPECT_EQ(regtest::CountStoredValues(UserStore()), 4);
  }
  EXPECT_EQ(regtest::CountStoredValues(UserStore()), 7);
  ASSERT_EQ(Set("C", 2), 0);
  EXPECT_EQ(Read(u"C"), 2u);  // the batch's end began no old state
  uint32_t written = 0;
  EXPECT_EQ(key.GetUInt32Value(u"w", written), 0);
  EXPECT_EQ(written, 5u);
}

// The sub key names of `key`, in the order listed.
std::vector<std::string> SubKeyNames(const RegistryKey& key) {
  std::vector<RegistryKey> subKeys;
  EXPECT_EQ(key.EnumerateSubKeys(subKeys), 0);
  std::vector<std::string> names;
  for (const RegistryKey& subKey : subKeys) names.push_back(regtest::Narrow(subKey.GetName()));
  return names;
}

TEST_F(RegistrySnapshotTest, ASubtreeReadAtOnceAnswersAsTheStoreDoes) {
  // Keys outside the subtree are made between its keys, so its ids are not
  // one run.
  for (const char* key : {"Cache\\en\\b", "Cache\\Outside", "Cache\\en\\A\\Sub", "Cache\\en\\A\\Sub\\Deep"})
    ASSERT_EQ(Set(key, 1), 0);
  {
    RegistrySnapshot snapshot(kRegistryRoot_User);
    RegistryKey language;
    ASSERT_EQ(language.Open(kRegistryRoot_User, u"Cache\\en"), 0);
    ASSERT_EQ(language.ReadSubtree(), 0);
    ASSERT_EQ(Set("Cache\\en\\b", 2), 0);  // not seen inside the snapshot
    ASSERT_EQ(Set("Cache\\en\\Later", 1), 0);
    EXPECT_EQ(SubKeyNames(language), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(Read(u"Cache\\en\\B"), 1u);
    EXPECT_EQ(Read(u"Cache\\en\\a\\SUB\\deep"), 1u);
    EXPECT_EQ(Read(u"Cache\\Outside"), 1u);
    RegistryKey missing;
    EXPECT_EQ(missing.Open(language, u"Later"), kRegistry_KeyNotFound);
    RegistryKey sub;
    ASSERT_EQ(sub.Open(kRegistryRoot_User, u"Cache\\en\\A\\Sub"), 0);
    uint32_t value = 0;
    EXPECT_EQ(sub.GetUInt32Value(u"other", value), kRegistry_ValueNotFound);
    std::vector<UTF16String> valueNames;
    EXPECT_EQ(sub.EnumerateValueNames(valueNames), 0);
    EXPECT_EQ(valueNames, std::vector<UTF16String>{u"v"});
    EXPECT_EQ(SubKeyNames(sub), std::vector<std::string>{"Deep"});

    // A write reads the latest store: the other process's commits and its own.
    RegistryKey created;
    ASSERT_EQ(created.Create(language, u"C"), 0);
    EXPECT_EQ(SubKeyNames(language), (std::vector<std::string>{"A", "b", "C", "Later"}));
    EXPECT_EQ(Read(u"Cache\\en\\b"), 2u);
    ASSERT_EQ(language.ReadSubtree(), 0);
    ASSERT_EQ(language.DeleteSubKey(u"a"), 0);
    EXPECT_EQ(SubKeyNames(language), (std::vector<std::string>{"b", "C", "Later"}));
    EXPECT_EQ(sub.GetUInt32Value(u"v", value), kRegistry_KeyNotFound);
    EXPECT_EQ(missing.Open(kRegistryRoot_User, u"Cache\\en\\A"), kRegistry_KeyNotFound);
  }
  ASSERT_EQ(Set("Cache\\en\\Last", 1), 0);
  RegistryKey language;
  ASSERT_EQ(language.Open(kRegistryRoot_User, u"Cache\\en"), 0);
  EXPECT_EQ(language.ReadSubtree(), 0) << "outside a snapshot it reads nothing";
  EXPECT_EQ(SubKeyNames(language), (std::vector<std::string>{"b", "C", "Last", "Later"}));
}

TEST_F(RegistrySnapshotTest, BadRootsAndResetStoresAreHarmless) {
  RegistrySnapshot bad(9);
  RegistrySnapshot snapshot(kRegistryRoot_User);
  EXPECT_EQ(Read(u"A"), 1u);
  ResetRegistryStores();
  ASSERT_EQ(Set("A", 2), 0);
  EXPECT_EQ(Read(u"A"), 2u);  // a new store: this thread holds no snapshot of it
}

}  // namespace
