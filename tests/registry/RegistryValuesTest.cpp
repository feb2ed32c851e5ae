// Values: every type round-trips exactly (through the cache and through the
// file), reading as another type fails, names fold like key names.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <variant>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;

class RegistryValuesTest : public RegistryTest {};

using Value = std::variant<uint32_t, uint64_t, UTF16String, std::vector<uint8_t>>;

// Goes by the index of the alternative, so the order in Value (32-bit, 64-bit, string, binary) is
// also the type number in Read and ExpectAllCases. Reordering the variant means changing the
// switches too.
int32_t Write(RegistryKey& key, const UTF16String& name, const Value& value) {
  switch (value.index()) {
    case 0: return key.SetUInt32Value(name, std::get<0>(value));
    case 1: return key.SetUInt64Value(name, std::get<1>(value));
    case 2: return key.SetStringValue(name, std::get<2>(value));
    default: return key.SetBinaryValue(name, std::get<3>(value));
  }
}

// Reads `name` as the type of alternative `type`.
int32_t Read(const RegistryKey& key, const UTF16String& name, size_t type, Value& out) {
  // `out` is set even when the read fails, to whatever the fresh local holds, so the caller must
  // look at the result code first.
  int32_t rc;
  switch (type) {
    case 0: { uint32_t v = 0; rc = key.GetUInt32Value(name, v); out = v; break; }
    case 1: { uint64_t v = 0; rc = key.GetUInt64Value(name, v); out = v; break; }
    case 2: { UTF16String v; rc = key.GetStringValue(name, v); out = v; break; }
    default: { std::vector<uint8_t> v; rc = key.GetBinaryValue(name, v); out = v; break; }
  }
  return rc;
}

const std::vector<std::pair<const char16_t*, Value>>& Cases() {
  // The two 64-bit numbers have the top bit set and so exceed SQLite's signed integer range.
  // "EmbeddedNul" passes its length of 3, since the string would otherwise end at the zero. The
  // lone surrogate is not valid UTF-16, and the two leading marks could be taken for byte order
  // marks, yet all units must come back unchanged.
  static const std::vector<std::pair<const char16_t*, Value>> cases = {
      {u"U32Zero", uint32_t{0}},
      {u"U32Max", uint32_t{0xFFFFFFFFu}},
      {u"U64Max", uint64_t{0xFFFFFFFFFFFFFFFFull}},
      {u"U64High", uint64_t{0x8000000000000001ull}},
      {u"EmptyString", UTF16String()},
      {u"NonBmp", UTF16String(u"a\U0001F600b\U00010437")},
      {u"EmbeddedNul", UTF16String(u"a\0b", 3)},
      {u"LoneSurrogate", UTF16String(u"x\xD800y")},
      {u"LeadingBom", UTF16String(u"\uFEFFtext")},
      {u"LeadingSwappedBom", UTF16String(u"\uFFFEtext")},
      {u"EmptyBinary", std::vector<uint8_t>{}},
      {u"ZeroBytes", std::vector<uint8_t>{0, 0, 1, 0, 255, 0}},
  };
  return cases;
}

void ExpectAllCases(const RegistryKey& key) {
  for (const auto& [name, value] : Cases()) {
    SCOPED_TRACE(testing::Message() << "value " << regtest::Narrow(name));
    // Each of the 12 cases is read as all four types, which makes 36 reads that must be refused.
    // There is no conversion even where the number would fit: "U32Zero" read as 64-bit is a wrong
    // type.
    for (size_t type = 0; type < 4; ++type) {
      Value read;
      const int32_t rc = Read(key, name, type, read);
      if (type == value.index()) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(read, value);
      } else {
        EXPECT_EQ(rc, kRegistry_WrongType) << "as type " << type;
      }
    }
  }
}

TEST_F(RegistryValuesTest, EveryTypeRoundTripsAndOtherTypesAreRefused) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Values"), 0);
  for (const auto& [name, value] : Cases()) ASSERT_EQ(Write(key, name, value), 0);
  ExpectAllCases(key);  // from the cache

  ResetRegistryStores();  // from the file
  RegistryKey reopened;
  ASSERT_EQ(reopened.Open(kRegistryRoot_User, u"Values", RegistryAccess::kRead), 0);
  ExpectAllCases(reopened);

  ResetRegistryStores();  // from the file, read with the key above at once
  // The snapshot has to come before ReadSubtree, which reads nothing ahead outside one.
  RegistrySnapshot snapshot(kRegistryRoot_User);
  RegistryKey top;
  ASSERT_EQ(top.Open(kRegistryRoot_User, u""), 0);
  ASSERT_EQ(top.ReadSubtree(), 0);
  ASSERT_EQ(reopened.Open(kRegistryRoot_User, u"values", RegistryAccess::kRead), 0);
  ExpectAllCases(reopened);
}

TEST_F(RegistryValuesTest, AStoreOfUtf8TextsReadsTheSame) {
  // A store made by another program may keep its texts as UTF-8; they read
  // back as the same UTF-16 names and strings.
  sqlite3* db = nullptr;
  // The file is made through SQLite before the registry touches this store, so the registry finds
  // it ready and does not create its own.
  ASSERT_EQ(sqlite3_open(UserStore().c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db,
                                "PRAGMA encoding = 'UTF-8'; "
                                "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER "
                                "REFERENCES keys(id), name TEXT NOT NULL, folded TEXT NOT NULL, "
                                "UNIQUE(parent, folded)); "
                                "INSERT INTO keys VALUES(1, NULL, '', ''), (2, 1, 'Stra\u00DFe', 'strasse'); "
                                "CREATE TABLE vals(key INTEGER NOT NULL REFERENCES keys(id), name TEXT NOT NULL, "
                                "folded TEXT NOT NULL, type INTEGER NOT NULL, data, PRIMARY KEY(key, folded)) "
                                "WITHOUT ROWID; "
                                "INSERT INTO vals VALUES(2, 'Gr\u00FC\u00DF', 'gr\u00FCss', 1, 'S\u00FC\u00DF'); "
                                "PRAGMA user_version = 1",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK);
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "read at once" : "read key by key");
    // Drops what the first pass cached, so the second pass really gets its answers from
    // ReadSubtree.
    ResetRegistryStores();
    RegistrySnapshot snapshot(kRegistryRoot_User);
    RegistryKey top;
    ASSERT_EQ(top.Open(kRegistryRoot_User, u""), 0);
    if (atOnce) {
      ASSERT_EQ(top.ReadSubtree(), 0);
    }
    RegistryKey key;
    // "STRASSE" folds to "strasse" and so finds the key, whose name still comes back as it was
    // stored.
    ASSERT_EQ(key.Open(kRegistryRoot_User, u"STRASSE"), 0);
    EXPECT_EQ(key.GetName(), u"Stra\u00DFe");
    UTF16String text;
    EXPECT_EQ(key.GetStringValue(u"GR\u00DCSS", text), 0);
    EXPECT_EQ(text, u"S\u00FC\u00DF");
    std::vector<UTF16String> names;
    ASSERT_EQ(key.EnumerateValueNames(names), 0);
    EXPECT_EQ(names, std::vector<UTF16String>{u"Gr\u00FC\u00DF"});
  }
}

TEST_F(RegistryValuesTest, ManyRewritesKeepAnsweringWithTheLatestValue) {
  // Each rewrite leaves the old bytes behind in the cache until it drops
  // them: the answers stay those of the store throughout.
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Values"), 0);
  // 3000 units are 6000 bytes of UTF-16, so 200 rounds replace about 1.2 MB of text under a single
  // name.
  const UTF16String big(3000, u'x');
  for (int round = 0; round < 200; ++round) {
    const UTF16String text = big + regtest::Wide(std::to_string(round));
    ASSERT_EQ(key.SetStringValue(u"Text", text), 0);
    // Seven names take turns: rounds 3, 10 and 17 all write "N3", so from the eighth round on
    // these are mostly rewrites of existing values.
    const UTF16String number = regtest::Wide("N" + std::to_string(round % 7));
    // Every third round also deletes the number just written, and the write below must bring the
    // same name back with the new value.
    if (round % 3 == 0) {
      ASSERT_EQ(key.SetUInt32Value(number, 1), 0);
      ASSERT_EQ(key.DeleteValue(number), 0);
    }
    ASSERT_EQ(key.SetUInt32Value(number, round), 0);
    UTF16String read;
    // Reads use the other letter case, so each lookup goes through the folded name as well.
    ASSERT_EQ(key.GetStringValue(u"text", read), 0);
    ASSERT_EQ(read, text);
    uint32_t read32 = 0;
    ASSERT_EQ(key.GetUInt32Value(regtest::Wide("n" + std::to_string(round % 7)), read32), 0);
    ASSERT_EQ(read32, static_cast<uint32_t>(round));
  }
  // The names are taken from the cache before the reset and from the file after it. The vectors
  // are compared whole, so the order of the names must agree too.
  std::vector<UTF16String> cached;
  ASSERT_EQ(key.EnumerateValueNames(cached), 0);
  ResetRegistryStores();
  std::vector<UTF16String> stored;
  ASSERT_EQ(key.Open(kRegistryRoot_User, u"Values"), 0);
  ASSERT_EQ(key.EnumerateValueNames(stored), 0);
  EXPECT_EQ(cached, stored);
}

TEST_F(RegistryValuesTest, MissingValuesAndDeletion) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Values"), 0);
  uint32_t number = 0;
  EXPECT_EQ(key.GetUInt32Value(u"Missing", number), kRegistry_ValueNotFound);
  EXPECT_EQ(key.DeleteValue(u"Missing"), kRegistry_ValueNotFound);
  ASSERT_EQ(key.SetUInt32Value(u"Present", 3), 0);
  // Deleting folds the name as reading does, so "PRESENT" removes "Present". A second delete then
  // reports that nothing was there.
  EXPECT_EQ(key.DeleteValue(u"PRESENT"), 0);
  EXPECT_EQ(key.GetUInt32Value(u"Present", number), kRegistry_ValueNotFound);
  EXPECT_EQ(key.DeleteValue(u"Present"), kRegistry_ValueNotFound);
  // Reading again after a reset shows that the deletion reached the file and not just the cache.
  ResetRegistryStores();
  RegistryKey reopened;
  ASSERT_EQ(reopened.Open(kRegistryRoot_User, u"Values"), 0);
  EXPECT_EQ(reopened.GetUInt32Value(u"Present", number), kRegistry_ValueNotFound);
}

TEST_F(RegistryValuesTest, RewritingChangesTypeAndKeepsTheNameAsCreated) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Values"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"DateLow", 1), 0);
  // The folded name is the same, so this replaces the value and its type but leaves the spelling
  // "DateLow".
  ASSERT_EQ(key.SetStringValue(u"DATELOW", u"now a string"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"stra\u00DFe", 4), 0);
  ASSERT_EQ(key.SetUInt32Value(u"STRASSE", 5), 0);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "cached" : "reopened");
    uint32_t number = 0;
    EXPECT_EQ(key.GetUInt32Value(u"datelow", number), kRegistry_WrongType);
    UTF16String text;
    EXPECT_EQ(key.GetStringValue(u"datelow", text), 0);
    EXPECT_EQ(text, u"now a string");
    EXPECT_EQ(key.GetUInt32Value(u"Strasse", number), 0);
    EXPECT_EQ(number, 5u);
    std::vector<UTF16String> names;
    ASSERT_EQ(key.EnumerateValueNames(names), 0);
    // Four writes leave two values, each under the spelling of its first write.
    EXPECT_EQ(names, (std::vector<UTF16String>{u"DateLow", u"stra\u00DFe"}));
    // The next pass has to read the file. The reset also closes the store behind `key`, so the key
    // must be opened again.
    ResetRegistryStores();
    ASSERT_EQ(key.Open(kRegistryRoot_User, u"Values"), 0);
  }
}

TEST_F(RegistryValuesTest, TheEmptyValueNameIsTheKeysDefaultValue) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Values"), 0);
  // An empty name is a valid name for a value, not an error.
  ASSERT_EQ(key.SetStringValue(u"", u"default"), 0);
  UTF16String text;
  EXPECT_EQ(key.GetStringValue(u"", text), 0);
  EXPECT_EQ(text, u"default");
}

TEST_F(RegistryValuesTest, ValuesLiveOnTheRootKeyToo) {
  RegistryKey root;
  ASSERT_EQ(root.Open(kRegistryRoot_User, u""), 0);
  uint32_t number = 0;
  EXPECT_EQ(root.GetUInt32Value(u"x", number), kRegistry_ValueNotFound);
  // The root needs no Create, so this value is the first write and has to bring the store file
  // into being.
  ASSERT_EQ(root.SetUInt32Value(u"x", 8), 0);
  ResetRegistryStores();
  // A lone separator names the root just as the empty path does.
  ASSERT_EQ(root.Open(kRegistryRoot_User, u"\\"), 0);
  EXPECT_EQ(root.GetUInt32Value(u"x", number), 0);
  EXPECT_EQ(number, 8u);
}

}  // namespace
