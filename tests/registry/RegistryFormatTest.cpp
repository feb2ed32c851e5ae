// The store's formats: a store of format 1 (a row per value), as the
// library wrote it before records, reads as it is and is migrated in place
// by the first write; a malformed record fails its own key only.
//
// fixtures/format1-store.sqlite was written by the format-1 library: its
// `plugharbor cache import fixtures/format1-store.reg` into an empty store,
// checkpointed.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
namespace fs = std::filesystem;

// Checks that values written in the older layout can be read without touching the store file, that
// a single write converts the store, and that damage to one record stays with its own key. The
// expected contents are one table, read back through the registry interface before and after the
// migration, first key by key and then with the whole subtree loaded. Direct SQLite queries and a
// byte comparison confirm what happened in the file. The stores are reset between steps so that
// reads come from the file and not from what earlier calls left in memory.
class RegistryFormatTest : public regtest::RegistryTest {};

using Expected = std::variant<uint32_t, uint64_t, UTF16String, std::vector<uint8_t>>;
struct ExpectedValue {
  const char16_t* key;
  const char16_t* name;  // asked for in another case than written, where it can be
  // The alternative held here selects the getter in ExpectValue, so the table gives each number
  // its exact type, as in uint32_t{50}.
  Expected value;
};

const UTF16String kCache = u"Software\\PlugHarbor\\PluginCache.32\\en_US";

std::vector<uint8_t> FirstBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  // The cast keeps the low eight bits, so the pattern repeats only after 256 bytes. The 168 bytes
  // the fixture asks for are 0 to 167, all different, and a shifted or shortened read cannot match
  // them.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// What the fixture holds, key by key (paths below kCache).
std::vector<ExpectedValue> FixtureValues() {
  // Some rows reach one key by two spellings: STRASSE.mvr and Straße.mvr both fold to strasse.mvr.
  // The number of rows matters too, because the migration test compares it with the number of
  // values stored.
  return {
      {u"", u"VERSION", uint32_t{50}},
      {u"Blur.tzx", u"haspipl", uint32_t{1}},
      {u"Blur.tzx", u"Pipl", FirstBytes(168)},
      {u"Blur.tzx", u"Ignore", uint32_t{0}},
      {u"Blur.tzx", u"DoNotCache", uint32_t{0}},
      {u"Blur.tzx", u"DateLow", uint32_t{0xd53e8000}},
      {u"BLUR.TZX", u"DateHigh", uint32_t{0x01d9a1b2}},
      {u"Blur.tzx\\Com Module", u"Plugin Factory Guid", UTF16String(u"{B0000000-0000-0000-0000-00000000BE0C}")},
      {u"Blur.tzx\\com module", u"ComFullPath", UTF16String(u"/opt/plug-ins/Blur.tzx")},
      {u"Blur.tzx\\Com Module", u"Module Version", uint32_t{0x00020001}},
      {u"STRASSE.mvr", u"GR\u00DCSS", UTF16String(u"S\u00FC\u00DF")},
      {u"Stra\u00DFe.mvr", u"Wide", uint64_t{0x8899aabbccddeeffull}},
      {u"Stra\u00DFe.mvr", u"Empty", UTF16String()},
      {u"Stra\u00DFe.mvr", u"Marked", UTF16String(u"\uFEFFafter a byte order mark")},
      {u"Stra\u00DFe.mvr", u"NoBytes", std::vector<uint8_t>()},
      {u"Stra\u00DFe.mvr", u"", UTF16String(u"the default value")},
      {u"Stra\u00DFe.mvr", u"mixedcase", uint32_t{0xffffffff}},
      {u"Stra\u00DFe.mvr\\\u00DCN\u00CFCODE MOD\u00DCL", u"Plugin Factory Guid",
       UTF16String(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}")},
  };
}

// The value `expected` names, read through the interface as its type.
void ExpectValue(const ExpectedValue& expected) {
  SCOPED_TRACE(regtest::Narrow(UTF16String(expected.key) + u" / " + expected.name));
  RegistryKey key;
  const UTF16String path = *expected.key ? kCache + u"\\" + expected.key : kCache;
  // A failed assertion returns from this function only, so the caller still checks the rows after
  // it.
  ASSERT_EQ(key.Open(kRegistryRoot_User, path, RegistryAccess::kRead), 0);
  std::visit(
      [&](const auto& wanted) {
        using T = std::decay_t<decltype(wanted)>;
        T read{};
        // Starts as a failure, so a type without a getter below could not pass. Only the branch
        // for T is compiled, which is needed because read fits no other getter.
        int32_t rc = -1;
        if constexpr (std::is_same_v<T, uint32_t>) rc = key.GetUInt32Value(expected.name, read);
        if constexpr (std::is_same_v<T, uint64_t>) rc = key.GetUInt64Value(expected.name, read);
        if constexpr (std::is_same_v<T, UTF16String>) rc = key.GetStringValue(expected.name, read);
        if constexpr (std::is_same_v<T, std::vector<uint8_t>>) rc = key.GetBinaryValue(expected.name, read);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(read == wanted);
      },
      expected.value);
}

// Every value of the fixture, the names and sub keys as created, read key
// by key and, in a snapshot, with the cache key's subtree read at once;
// after the write that migrated it, NoValues.dll holds "Ignore".
void ExpectFixture(bool migrated) {
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "read at once" : "read key by key");
    // Each pass starts from the file; otherwise the second could be answered from what the first
    // had read.
    ResetRegistryStores();
    RegistrySnapshot snapshot(kRegistryRoot_User);
    RegistryKey cache;
    ASSERT_EQ(cache.Open(kRegistryRoot_User, kCache, RegistryAccess::kRead), 0);
    if (atOnce) {
      ASSERT_EQ(cache.ReadSubtree(), 0);
    }
    for (const ExpectedValue& expected : FixtureValues()) ExpectValue(expected);

    std::vector<RegistryKey> files;
    ASSERT_EQ(cache.EnumerateSubKeys(files), 0);
    std::vector<UTF16String> fileNames;
    for (const RegistryKey& file : files) fileNames.push_back(file.GetName());
    // Sub keys come in folded order, novalues.dll before strasse.mvr, in the spelling they were
    // created with. The uses of files[1] and files[2] rely on this order.
    EXPECT_EQ(fileNames, (std::vector<UTF16String>{u"Blur.tzx", u"NoValues.dll", u"Stra\u00DFe.mvr"}));
    std::vector<UTF16String> names;
    ASSERT_EQ(files[2].EnumerateValueNames(names), 0);
    EXPECT_EQ(names, (std::vector<UTF16String>{u"", u"Empty", u"Gr\u00FC\u00DF", u"Marked", u"MixedCase",
                                               u"NoBytes", u"Wide"}));
    ASSERT_EQ(files[1].EnumerateValueNames(names), 0);
    // names still holds the list of files[2] here, so an empty result also shows that the call
    // replaces its output.
    EXPECT_EQ(names, migrated ? std::vector<UTF16String>{u"Ignore"} : std::vector<UTF16String>{});
    std::vector<RegistryKey> modules;
    ASSERT_EQ(files[2].EnumerateSubKeys(modules), 0);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].GetName(), u"\u00DCn\u00EFcode Mod\u00FCl");
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(RegistryFormatTest, AStoreOfFormat1ReadsAsItIsAndIsMigratedByTheFirstWrite) {
  // copy_file throws if the target exists, so the copy has to come before any registry call that
  // could create the user store.
  fs::copy_file(fs::path(__FILE__).parent_path() / "fixtures" / "format1-store.sqlite", UserStore());
  const std::string before = ReadFile(UserStore());
  ExpectFixture(/*migrated=*/false);
  ResetRegistryStores();
  // Comparing inside EXPECT_TRUE keeps a failure from printing both binary files.
  EXPECT_TRUE(ReadFile(UserStore()) == before) << "reading changed the store";
  EXPECT_EQ(regtest::QueryStore(UserStore(), "PRAGMA user_version"), 1);

  // Capturing starts before the key is opened, so the message is caught whether the open or the
  // write triggers it.
  testing::internal::CaptureStderr();
  {
    RegistryKey file;
    ASSERT_EQ(file.Open(kRegistryRoot_User, kCache + u"\\NoValues.dll"), 0);
    ASSERT_EQ(file.SetUInt32Value(u"Ignore", 1), 0);
  }
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("is migrated from store format 1 to format 2"), std::string::npos) << trace;
  ResetRegistryStores();
  EXPECT_EQ(regtest::QueryStore(UserStore(), "PRAGMA user_version"), 2);
  // No table named vals may remain. In format 2 the name is a column of keys, which sqlite_schema
  // does not list as an entry of its own.
  EXPECT_EQ(regtest::QueryStore(UserStore(), "SELECT count(*) FROM sqlite_schema WHERE name = 'vals'"), 0);
  EXPECT_EQ(regtest::IntegrityCheck(UserStore()), "ok");
  // The table has 18 rows and the write above adds one, so 19 values must be stored, none lost and
  // none doubled.
  EXPECT_EQ(regtest::CountStoredValues(UserStore()), static_cast<long long>(FixtureValues().size()) + 1);
  ExpectFixture(/*migrated=*/true);
  ExpectValue({u"NoValues.dll", u"ignore", uint32_t{1}});
}

TEST_F(RegistryFormatTest, AMalformedRecordFailsItsOwnKeyOnly) {
  {
    RegistryKey key;
    // Creating this path also creates top, which both passes open as the parent of the two keys.
    ASSERT_EQ(key.Create(kRegistryRoot_User, u"top\\bad"), 0);
    ASSERT_EQ(key.SetUInt32Value(u"Number", 7), 0);
    ASSERT_EQ(key.Create(kRegistryRoot_User, u"top\\good"), 0);
    ASSERT_EQ(key.SetStringValue(u"Text", u"kept"), 0);
  }
  ResetRegistryStores();
  // A record whose string claims more bytes than it holds.
  for (const char* sql : {"UPDATE keys SET vals = x'0104000A410042' WHERE name = 'bad'"}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(UserStore().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "read at once" : "read key by key");
    ResetRegistryStores();
    testing::internal::CaptureStderr();
    RegistrySnapshot snapshot(kRegistryRoot_User);
    RegistryKey top, bad, good;
    ASSERT_EQ(top.Open(kRegistryRoot_User, u"top"), 0);
    if (atOnce) {
      // The bulk read reports the damage, yet the good key must still be readable in the same
      // snapshot.
      EXPECT_EQ(top.ReadSubtree(), kRegistry_StoreUnavailable);
    }
    ASSERT_EQ(bad.Open(top, u"bad"), 0);
    uint32_t number = 0;
    EXPECT_EQ(bad.GetUInt32Value(u"Number", number), kRegistry_StoreUnavailable);
    // The write must fail and leave the record alone, since the second pass expects the same
    // errors again.
    EXPECT_EQ(bad.SetUInt32Value(u"Number", 8), kRegistry_StoreUnavailable);
    ASSERT_EQ(good.Open(top, u"good"), 0);
    UTF16String text;
    EXPECT_EQ(good.GetStringValue(u"Text", text), 0);
    EXPECT_EQ(text, u"kept");
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("malformed"), std::string::npos) << trace;
  }
}

}  // namespace
