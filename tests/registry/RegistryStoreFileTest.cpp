// The store files: created on first write only, missing stores read as
// empty, unusable files fail cleanly and stay untouched, the settings pick
// the files, and the base key comes from the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <sqlite3.h>

#include "Host/Settings.h"
#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;
namespace fs = std::filesystem;

// Reads and writes whole files as raw bytes, outside the registry code, so a test can plant a
// store or compare one byte for byte.
class RegistryStoreFileTest : public RegistryTest {
 protected:
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the caller goes on. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

TEST_F(RegistryStoreFileTest, ReadsDoNotCreateTheStoreAndTheFirstWriteDoes) {
  // Neither folder exists yet, so the first write has to make both as well as the file.
  const std::string store = mDir.Slash() + "nested/folders/user.sqlite";
  Host::SetSetting(Host::Setting::UserRegistryStore, store);
  // A changed store setting counts only after a reset, so each test that sets a path resets before
  // its next registry call.
  ResetRegistryStores();

  RegistryKey key;
  EXPECT_EQ(key.Open(kRegistryRoot_User, u"Software"), kRegistry_KeyNotFound);
  RegistryKey root;
  // The empty path names the root, which opens even while there is no file behind it.
  ASSERT_EQ(root.Open(kRegistryRoot_User, u""), 0);
  std::vector<RegistryKey> children;
  EXPECT_EQ(root.EnumerateSubKeys(children), 0);
  EXPECT_TRUE(children.empty());
  uint32_t number = 0;
  EXPECT_EQ(root.GetUInt32Value(u"x", number), kRegistry_ValueNotFound);
  EXPECT_EQ(root.DeleteSubKey(u"Software"), kRegistry_KeyNotFound);
  EXPECT_EQ(root.DeleteValue(u"x"), kRegistry_ValueNotFound);
  EXPECT_EQ(root.Create(kRegistryRoot_User, u"\\"), kRegistry_KeyExisted);  // the root is no write
  EXPECT_FALSE(fs::exists(mDir.Path() / "nested"));

  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Software"), 0);
  EXPECT_TRUE(fs::exists(store));
  // One created key leaves two rows, so this table's row count is not the number of keys a caller
  // has made.
  EXPECT_EQ(regtest::QueryStore(store, "SELECT count(*) FROM keys"), 2);
  // The comparison is done in SQL because QueryStore returns a number: 1 for a match, 0 for
  // another encoding, -1 when the query fails. SQLite fixes the encoding when it creates the
  // database, so the first write must already have chosen it.
  EXPECT_EQ(regtest::QueryStore(store, "SELECT encoding = 'UTF-16le' FROM pragma_encoding"), 1);
}

TEST_F(RegistryStoreFileTest, AMissingMachineStoreReadsAsEmpty) {
  RegistryKey key;
  EXPECT_EQ(key.Open(kRegistryRoot_Machine, u"Software\\VST", RegistryAccess::kRead), kRegistry_KeyNotFound);
  EXPECT_FALSE(fs::exists(MachineStore()));
}

TEST_F(RegistryStoreFileTest, SettingsChosenAtFirstUseUntilReset) {
  RegistryKey first;
  ASSERT_EQ(first.Create(kRegistryRoot_User, u"InFirst"), 0);
  const std::string other = mDir.Slash() + "other.sqlite";
  Host::SetSetting(Host::Setting::UserRegistryStore, other);

  RegistryKey probe;
  EXPECT_EQ(probe.Open(kRegistryRoot_User, u"InFirst"), 0);  // still the first store
  ResetRegistryStores();
  // A handle of a closed store fails cleanly.
  uint32_t number = 0;
  EXPECT_EQ(first.GetUInt32Value(u"x", number), kRegistry_StoreUnavailable);
  EXPECT_EQ(first.SetUInt32Value(u"x", 1), kRegistry_StoreUnavailable);
  // The key made before the reset is absent, which shows that the reopened handle reads the other
  // file.
  EXPECT_EQ(probe.Open(kRegistryRoot_User, u"InFirst"), kRegistry_KeyNotFound);
  ASSERT_EQ(probe.Create(kRegistryRoot_User, u"InOther"), 0);
  EXPECT_TRUE(fs::exists(other));
}

struct BadStore {
  const char* what;
  std::function<void(const std::string& path)> make;
};

TEST_F(RegistryStoreFileTest, UnusableStoresFailCleanlyAndStayUntouched) {
  // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
  std::mt19937 random(20240611);
  std::string noise(8192, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  // These are 15 characters. SQLite's file magic is 16 bytes and ends in a NUL, which a string
  // built from a literal leaves out, so the cases append it themselves.
  const std::string header = "SQLite format 3";
  // A database made by `sql`.
  auto database = [](const char* sql) {
    // The pointer is captured by value because the returned lambda outlives this call's parameter;
    // the literal it points to lives on.
    return [sql](const std::string& path) {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      sqlite3_close(db);
    };
  };
  const BadStore cases[] = {
      {"one byte", [&](const std::string& path) { WriteFile(path, "x"); }},
      {"two bytes", [&](const std::string& path) { WriteFile(path, "xy"); }},
      {"100 bytes of junk", [&](const std::string& path) { WriteFile(path, noise.substr(0, 100)); }},
      {"a database header alone", [&](const std::string& path) { WriteFile(path, header + '\0'); }},
      {"random bytes", [&](const std::string& path) { WriteFile(path, noise); }},
      {"damaged database",
       [&](const std::string& path) { WriteFile(path, header + '\0' + noise.substr(0, 4096)); }},
      {"a directory", [](const std::string& path) { fs::create_directories(path); }},
      {"another program's database", database("CREATE TABLE notes(text)")},
      {"a store of a later format", database("CREATE TABLE keys(id); PRAGMA user_version = 3")},
  };
  for (const BadStore& bad : cases) {
    SCOPED_TRACE(bad.what);
    // The index comes from the element's address, so the loop variable must stay a reference. The
    // third case gets "bad-2.sqlite". A path for each case keeps one case's file out of the next.
    const std::string path = mDir.Slash() + "bad-" + std::to_string(&bad - cases) + ".sqlite";
    Host::SetSetting(Host::Setting::UserRegistryStore, path);
    ResetRegistryStores();
    bad.make(path);
    // A directory has no bytes to compare, so the check after the reset skips it.
    const std::string before = fs::is_directory(path) ? "" : ReadFile(path);

    testing::internal::CaptureStderr();
    RegistryKey key;
    EXPECT_EQ(key.Open(kRegistryRoot_User, u"Software"), kRegistry_StoreUnavailable);
    EXPECT_EQ(key.Create(kRegistryRoot_User, u"Software"), kRegistry_StoreUnavailable);
    EXPECT_EQ(key.Open(kRegistryRoot_User, u""), kRegistry_StoreUnavailable);
    const std::string message = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with this text.
    EXPECT_EQ(message.rfind("PlugHarbor registry: cannot open " + path + ": ", 0), 0u) << message;
    // Three calls failed but one line was printed: an unusable store is reported once, not once
    // per call.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;

    // Closing the store before the comparison also catches a change made while closing.
    ResetRegistryStores();
    if (!fs::is_directory(path)) {
      // Comparing inside EXPECT_TRUE keeps kilobytes of binary data out of the failure message.
      EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
    }
  }
}

TEST_F(RegistryStoreFileTest, CorruptPagesGiveNegativeResultsNotCrashes) {
  constexpr int kKeys = 400;
  {
    // The inner scope ends the batch before the stores are reset and the file is read as raw
    // bytes.
    RegistryBatch batch(kRegistryRoot_User);
    for (int i = 0; i < kKeys; ++i) {
      RegistryKey key;
      ASSERT_EQ(key.Create(kRegistryRoot_User, u"Cache\\File" + regtest::Wide(std::to_string(i))), 0);
      // 400 values of 200 bytes make 80,000 bytes, well over the 16,384 asserted below, so there
      // is plenty of data to damage.
      ASSERT_EQ(key.SetBinaryValue(u"PiPL", std::vector<uint8_t>(200, static_cast<uint8_t>(i))), 0);
    }
  }
  ResetRegistryStores();
  std::string bytes = ReadFile(UserStore());
  ASSERT_GT(bytes.size(), 16384u);
  // The first 4096 bytes, with SQLite's file header, stay intact, so the damage lies in what
  // follows. Every third byte is overwritten with the low byte of i * 7: offset 4096 gets 0 and
  // offset 4099 gets 21.
  for (size_t i = 4096; i < bytes.size(); i += 3) bytes[i] = static_cast<char>(i * 7);
  WriteFile(UserStore(), bytes);

  testing::internal::CaptureStderr();
  RegistryKey cache;
  int32_t rc = cache.Open(kRegistryRoot_User, u"Cache");
  // The damage may show at the open or only in a later read, so both results pass here and in the
  // enumeration.
  EXPECT_TRUE(rc == 0 || rc == kRegistry_StoreUnavailable) << rc;
  std::vector<RegistryKey> children;
  if (rc == 0) {
    rc = cache.EnumerateSubKeys(children);
    EXPECT_TRUE(rc == 0 || rc == kRegistry_StoreUnavailable) << rc;
  }
  for (const RegistryKey& child : children) {
    std::vector<uint8_t> pipl;
    const int32_t read = child.GetBinaryValue(u"PiPL", pipl);
    // Only a positive result fails. The bytes read are not compared, since the damage may have
    // reached them.
    EXPECT_TRUE(read == 0 || read < 0);
  }
  const std::string message = testing::internal::GetCapturedStderr();
  // At least one step must have complained. The text stops after "cannot " because which step
  // fails is left open.
  EXPECT_NE(message.find("PlugHarbor registry: cannot "), std::string::npos);
  EXPECT_NE(message.find(UserStore()), std::string::npos);
  ResetRegistryStores();
  EXPECT_TRUE(ReadFile(UserStore()) == bytes) << "the file was changed";
}

TEST_F(RegistryStoreFileTest, AStoreThatCannotBeCreatedFailsCleanly) {
  // A regular file stands where a folder is needed, so creating the store fails even for root,
  // whom folder permissions would not stop.
  const std::string blocker = mDir.Slash() + "file";
  WriteFile(blocker, "not a folder");
  Host::SetSetting(Host::Setting::UserRegistryStore, blocker + "/user.sqlite");
  ResetRegistryStores();
  testing::internal::CaptureStderr();
  RegistryKey key;
  EXPECT_EQ(key.Create(kRegistryRoot_User, u"Software"), kRegistry_StoreUnavailable);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PlugHarbor registry: cannot open"),
            std::string::npos);
  EXPECT_EQ(ReadFile(blocker), "not a folder");
}

TEST_F(RegistryStoreFileTest, AnEmptyFileIsAnEmptyStore) {
  // The file is planted before this test's first registry call, so the store is opened on it
  // without a reset.
  WriteFile(UserStore(), "");
  RegistryKey key;
  EXPECT_EQ(key.Open(kRegistryRoot_User, u"Software"), kRegistry_KeyNotFound);
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Software"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"v", 1), 0);
  EXPECT_EQ(regtest::CountStoredValues(UserStore()), 1);
  EXPECT_EQ(regtest::QueryStore(UserStore(), "SELECT encoding = 'UTF-16le' FROM pragma_encoding"), 1);
}

TEST_F(RegistryStoreFileTest, BaseKeyComesFromTheSettingWithATrailingSeparator) {
  // A missing trailing separator is added and an existing one is not doubled. The setting is
  // UTF-8: the two bytes C3 A4 become the single unit U+00E4.
  const std::pair<const char*, const char16_t*> cases[] = {
      {"Software\\Maker\\App\\", u"Software\\Maker\\App\\"},
      {"Software\\Maker\\App", u"Software\\Maker\\App\\"},
      {"Software\\M\xC3\xA4ker", u"Software\\M\u00E4ker\\"},
  };
  for (const auto& [setting, expected] : cases) {
    Host::SetSetting(Host::Setting::RegistryBaseKey, setting);
    // No reset is needed between the cases, as the base key follows the setting at once, unlike
    // the store path.
    EXPECT_EQ(GetRegistryBaseKey(), expected);
  }
  Host::ClearSetting(Host::Setting::RegistryBaseKey);
  EXPECT_EQ(GetRegistryBaseKey(), u"Software\\PlugHarbor\\MediaEngine\\");
}

}  // namespace
