// A subtree read of a cache far larger than one part, as a warm start reads
// its plug-in cache: whatever order the keys are looked up in, with sub keys
// made after the keys around them and with writes that drop what was read,
// every answer is the store's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;

// Two keys a file, about five parts.
constexpr int kFiles = 10000;
// Files whose key got a second sub key after every file was cached, and one
// whose key was made again (a later id than all the others).
constexpr int kFilesWithLaterSubKey[] = {10, 2047, 2048, 6000};
constexpr int kRemadeFile = 100;

UTF16String FileName(int file) {
  char name[32];
  std::snprintf(name, sizeof name, "File%05d.mvr", file);
  return regtest::Wide(name);
}

bool HasLaterSubKey(int file) {
  return std::find(std::begin(kFilesWithLaterSubKey), std::end(kFilesWithLaterSubKey), file) !=
         std::end(kFilesWithLaterSubKey);
}

class RegistrySubtreePartsTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    {
      RegistryBatch batch(kRegistryRoot_User);
      for (int file = 0; file < kFiles; ++file) WriteFile(file, file);
    }
    for (int file : kFilesWithLaterSubKey) {
      RegistryKey later;
      ASSERT_EQ(later.Create(kRegistryRoot_User, u"Cache\\en\\" + FileName(file) + u"\\Later"), 0);
      ASSERT_EQ(later.SetUInt32Value(u"later", file), 0);
    }
    RegistryKey language;
    ASSERT_EQ(language.Open(kRegistryRoot_User, u"Cache\\en"), 0);
    ASSERT_EQ(language.DeleteSubKey(FileName(kRemadeFile)), 0);
    WriteFile(kRemadeFile, kRemadeFile + 1);
    ResetRegistryStores();  // nothing cached: the reads come from the store
  }

  static void WriteFile(int file, uint32_t value) {
    RegistryKey key, module;
    ASSERT_EQ(key.Create(kRegistryRoot_User, u"Cache\\en\\" + FileName(file)), 0);
    ASSERT_EQ(key.SetUInt32Value(u"file", value), 0);
    ASSERT_EQ(key.SetStringValue(u"Path", u"/plugins/" + FileName(file)), 0);
    ASSERT_EQ(module.Create(key, u"Module"), 0);
    ASSERT_EQ(module.SetUInt32Value(u"module", 2 * value), 0);
  }

  // Reads one file's keys as a warm start does, checking every answer.
  static void ExpectFile(RegistryKey& language, int file) {
    SCOPED_TRACE("file " + std::to_string(file));
    const uint32_t value = file == kRemadeFile ? kRemadeFile + 1 : file;
    RegistryKey key;
    ASSERT_EQ(key.Open(language, FileName(file)), 0);
    uint32_t read = 0;
    EXPECT_EQ(key.GetUInt32Value(u"file", read), 0);
    EXPECT_EQ(read, value);
    UTF16String path;
    EXPECT_EQ(key.GetStringValue(u"Path", path), 0);
    EXPECT_EQ(path, u"/plugins/" + FileName(file));
    std::vector<RegistryKey> subKeys;
    ASSERT_EQ(key.EnumerateSubKeys(subKeys), 0);
    std::vector<UTF16String> names;
    for (const RegistryKey& subKey : subKeys) names.push_back(subKey.GetName());
    if (HasLaterSubKey(file)) {
      ASSERT_EQ(names, (std::vector<UTF16String>{u"Later", u"Module"}));
      EXPECT_EQ(subKeys[0].GetUInt32Value(u"later", read), 0);
      EXPECT_EQ(read, static_cast<uint32_t>(file));
    } else {
      ASSERT_EQ(names, std::vector<UTF16String>{u"Module"});
    }
    EXPECT_EQ(subKeys.back().GetUInt32Value(u"module", read), 0);
    EXPECT_EQ(read, 2 * value);
    EXPECT_EQ(subKeys.back().GetUInt32Value(u"missing", read), kRegistry_ValueNotFound);
  }
};

// The orders a scan may look its files up in.
std::vector<int> InOrder() {
  std::vector<int> order(kFiles);
  std::iota(order.begin(), order.end(), 0);
  return order;
}
std::vector<int> Reversed() {
  std::vector<int> order = InOrder();
  std::reverse(order.begin(), order.end());
  return order;
}
// Files cached by four workers that each committed 100 files at a time: the
// order of the keys differs from the walk's within runs of 400 files.
std::vector<int> AsFourWorkersCachedThem() {
  std::vector<int> order;
  for (int run = 0; run < kFiles; run += 400)
    for (int worker = 0; worker < 4; ++worker)
      for (int file = run + worker; file < std::min(run + 400, kFiles); file += 4) order.push_back(file);
  return order;
}

TEST_F(RegistrySubtreePartsTest, EveryOrderOfLookupsReadsWhatTheStoreHolds) {
  const struct {
    const char* name;
    std::vector<int> order;
  } cases[] = {{"in order", InOrder()}, {"reversed", Reversed()}, {"as four workers cached them", AsFourWorkersCachedThem()}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ResetRegistryStores();
    RegistrySnapshot snapshot(kRegistryRoot_User);
    RegistryKey language;
    ASSERT_EQ(language.Open(kRegistryRoot_User, u"Cache\\en"), 0);
    ASSERT_EQ(language.ReadSubtree(), 0);
    for (int file : each.order) {
      ExpectFile(language, file);
      if (HasFatalFailure()) return;
    }
    RegistryKey missing;
    EXPECT_EQ(missing.Open(language, u"File99999.mvr"), kRegistry_KeyNotFound);
    std::vector<RegistryKey> files;
    ASSERT_EQ(language.EnumerateSubKeys(files), 0);
    EXPECT_EQ(files.size(), static_cast<size_t>(kFiles));
  }
}

TEST_F(RegistrySubtreePartsTest, WritesDuringTheReadAreSeenAndDropNothingElse) {
  RegistrySnapshot snapshot(kRegistryRoot_User);
  RegistryKey language;
  ASSERT_EQ(language.Open(kRegistryRoot_User, u"Cache\\en"), 0);
  ASSERT_EQ(language.ReadSubtree(), 0);
  for (int file = 0; file < kFiles; ++file) {
    if (file % 1000 == 500) {
      // A changed file's key goes and comes back (the cache is dropped),
      // and a new file's key is made.
      ASSERT_EQ(language.DeleteSubKey(FileName(file)), 0);
      WriteFile(file, file);
      RegistryKey added;
      ASSERT_EQ(added.Create(language, u"New" + FileName(file)), 0);
    }
    ExpectFile(language, file);
    if (HasFatalFailure()) return;
  }
  std::vector<RegistryKey> files;
  ASSERT_EQ(language.EnumerateSubKeys(files), 0);
  EXPECT_EQ(files.size(), static_cast<size_t>(kFiles + kFiles / 1000));
}

}  // namespace
