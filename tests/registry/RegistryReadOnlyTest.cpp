// Stores that a process may only read, tried as an unprivileged user (root
// may write anything, so only another user meets the permissions): they read
// normally whether or not a writer is around or a killed one left its files,
// a missing one reads as empty, writes fail with a negative result, and no
// file is changed or created.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <sqlite3.h>

#include "Host/Settings.h"
#include "RegistryTestSupport.h"

namespace {

using namespace XKT;
using regtest::HelperProcess;
using regtest::HelperUser;
using regtest::RegistryTest;
namespace fs = std::filesystem;

struct ProbeResult {
  int open = 1, get = 1, write = 1, create = 1;
  unsigned value = 0;
};

class RegistryReadOnlyTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    const std::string why = regtest::WhyNoUnprivilegedHelper();
    if (!why.empty()) GTEST_SKIP() << why;
    fs::permissions(mDir.Path(), fs::perms(0755));
  }

  // A folder the unprivileged user may read; a shared one (like /tmp) lets
  // it create files too.
  std::string Folder(const std::string& name, bool shared) {
    const fs::path folder = mDir.Path() / name;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(shared ? 01777 : 0755));
    return folder.string();
  }

  // This process (root) writes Key\v = `value` to `store` and keeps it open.
  static void Write(const std::string& store, uint32_t value) {
    if (Host::GetSetting(Host::Setting::UserRegistryStore) != store) {
      Host::SetSetting(Host::Setting::UserRegistryStore, store);
      ResetRegistryStores();
    }
    RegistryKey key;
    ASSERT_TRUE(RegistrySucceeded(key.Create(kRegistryRoot_User, u"Key")));
    ASSERT_EQ(key.SetUInt32Value(u"v", value), 0);
    fs::permissions(store, fs::perms(0644));
  }

  static ProbeResult Probe(const std::string& store, const std::string& key, const std::string& name) {
    std::string output;
    EXPECT_EQ(regtest::RunHelper({store, "probe", key, name}, HelperUser::kUnprivileged, output), 0);
    ProbeResult result;
    EXPECT_EQ(std::sscanf(output.c_str(), "read %d %d %u\nwrite %d\ncreate %d", &result.open, &result.get,
                          &result.value, &result.write, &result.create),
              5)
        << output;
    return result;
  }

  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
};

// A writer (root) killed with its store open: its "-shm" and "-wal" stay.
void LeaveKilledWriter(const std::string& store) {
  HelperProcess writer({store, "loop", "Loop"});
  std::string line;
  for (int reported = 0; reported < 10 && writer.ReadLine(line);) ++reported;
  writer.Kill();
  fs::permissions(store, fs::perms(0644));
  ASSERT_TRUE(fs::exists(store + "-shm"));
  ASSERT_GT(fs::file_size(store + "-wal"), 0u);
}

struct ReadOnlyCase {
  const char* what;
  bool sharedFolder;
  std::function<void(const std::string& store)> make;
  const char* key;
  const char* name;
  int32_t open;
  uint32_t value;
};

TEST_F(RegistryReadOnlyTest, StoresReadNormallyAndRefuseWrites) {
  const ReadOnlyCase cases[] = {
      {"a closed store", false,
       [](const std::string& store) {
         Write(store, 1);
         ResetRegistryStores();
       },
       "Key", "v", 0, 1},
      {"a closed store in a folder anyone may write to", true,
       [](const std::string& store) {
         Write(store, 1);
         ResetRegistryStores();
       },
       "Key", "v", 0, 1},
      {"a store a writer holds open, its last commit only in the log", false,
       [](const std::string& store) {
         Write(store, 1);
         Write(store, 2);
       },
       "Key", "v", 0, 2},
      {"a store a killed writer left with its shared memory and log", false, LeaveKilledWriter, "Loop\\K1",
       "V1", 0, 1},
      {"a log without its shared memory", false,
       [](const std::string& store) {
         LeaveKilledWriter(store);
         fs::remove(store + "-shm");
       },
       "Loop\\K1", "V1", kRegistry_StoreUnavailable, 0},
      {"a store in rollback-journal mode", false,
       [](const std::string& store) {
         Write(store, 1);
         ResetRegistryStores();
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(db);
         ASSERT_FALSE(fs::exists(store + "-wal"));
       },
       "Key", "v", 0, 1},
      {"no store", false, [](const std::string&) {}, "Key", "v", kRegistry_KeyNotFound, 0},
  };
  for (const ReadOnlyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Folder("case" + std::to_string(&c - cases), c.sharedFolder);
    // Characters that a URI would read as its parameters or escapes.
    const std::string store = folder + "/user ?mode=rw&cache=shared#%41.sqlite";
    c.make(store);
    const auto before = Files(folder);

    const ProbeResult probe = Probe(store, c.key, c.name);
    EXPECT_EQ(probe.open, c.open);
    if (c.open == 0) {
      EXPECT_EQ(probe.get, 0);
      EXPECT_EQ(probe.value, c.value);
      EXPECT_EQ(probe.write, kRegistry_AccessDenied);
    }
    EXPECT_LT(probe.create, 0);
    EXPECT_TRUE(Files(folder) == before) << "a file was changed or created";
    ResetRegistryStores();
  }
}

// Inside a batch a read-only store refuses writes at once; with a memory
// fallback they succeed in memory, a key made there keeps its handle, every
// read of the process sees them, and the file stays as it was.
TEST_F(RegistryReadOnlyTest, WritesItRefusesAreKeptInMemoryWhenAsked) {
  const std::string folder = Folder("store", false);
  const std::string store = folder + "/user.sqlite";
  Write(store, 4);
  ResetRegistryStores();
  const auto before = Files(folder);
  std::string output;
  ASSERT_EQ(regtest::RunHelper({store, "remember", "Key", "v"}, HelperUser::kUnprivileged, output), 0);
  EXPECT_EQ(output, "batch " + std::to_string(kRegistry_AccessDenied) + "\nkept 0 0 0 0 10\n");
  EXPECT_TRUE(Files(folder) == before) << "a file was changed or created";
}

TEST_F(RegistryReadOnlyTest, AReaderSeesAWriterThatComesLater) {
  const std::string store = Folder("store", false) + "/user.sqlite";
  Write(store, 1);
  ResetRegistryStores();  // closed: the reader starts with the file alone
  HelperProcess reader({store, "await", "Key", "v", "1", "2", "3"}, HelperUser::kUnprivileged);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "ready");
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "1");
  Write(store, 2);  // a writer comes and stays
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "2");
  ResetRegistryStores();  // and goes
  Write(store, 3);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "3");
  EXPECT_EQ(reader.Wait(10), 0);
}

TEST_F(RegistryReadOnlyTest, AReaderSeesAWriterThatCameAndWentBetweenTwoReads) {
  const std::string folder = Folder("store", false);
  const std::string store = folder + "/user.sqlite";
  const std::string flag = mDir.Slash() + "go";
  Write(store, 1);
  ResetRegistryStores();
  HelperProcess reader({store, "reread", "Key", "v", flag}, HelperUser::kUnprivileged);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "1");
  Write(store, 2);
  ResetRegistryStores();  // its log is written into the file and removed
  ASSERT_FALSE(fs::exists(store + "-shm"));
  std::ofstream(flag).put('x');
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "2");
  EXPECT_EQ(reader.Wait(10), 0);
}

}  // namespace
