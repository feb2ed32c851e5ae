// A store on a network file system (forced through the host setting, so a
// local folder counts as one) is used with a rollback journal and file
// locks: no write-ahead log or shared memory appears, one trace line says
// so, and several processes still share it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Host/Settings.h"
#include "RegistryTestSupport.h"
#include "TextCounts.h"

namespace {

using namespace XKT;
using regtest::HelperProcess;
using regtest::RegistryTest;
namespace fs = std::filesystem;

class RegistryNetworkTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    mTrace = mDir.Slash() + "trace.txt";
    Host::SetSetting(Host::Setting::TraceFile, mTrace);
    Host::SetSetting(Host::Setting::RegistryStoreOnNetwork, "1");
    setenv("PLUGHARBOR_REGISTRY_ON_NETWORK", "1", 1);  // for the helpers
    ResetRegistryStores();
  }
  void TearDown() override {
    RegistryTest::TearDown();
    unsetenv("PLUGHARBOR_REGISTRY_ON_NETWORK");
    Host::ClearSetting(Host::Setting::RegistryStoreOnNetwork);
    Host::ClearSetting(Host::Setting::TraceFile);
  }
  std::string Trace() const {
    std::ifstream in(mTrace);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string mTrace;
};

using phtest::Count;

TEST_F(RegistryNetworkTest, AStoreOnANetworkFileSystemUsesARollbackJournal) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Net"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"single", 1), 0);
  {
    RegistryBatch batch(kRegistryRoot_User);
    for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(key.SetUInt32Value(u"v" + regtest::Wide(std::to_string(i)), i), 0);
  }
  // The store is open: in WAL mode it would have its log and shared memory.
  EXPECT_FALSE(fs::exists(UserStore() + "-wal"));
  EXPECT_FALSE(fs::exists(UserStore() + "-shm"));
  std::ifstream file(UserStore(), std::ios::binary);
  char header[20] = {};
  file.read(header, sizeof header);
  EXPECT_EQ(header[18], 1) << "the file's header says WAL mode";
  EXPECT_EQ(Count(Trace(), "is on a network file system (as the host settings say)"), 1u) << Trace();

  // Other processes, with the same setting, write beside this one.
  HelperProcess first({UserStore(), "batches", "First", "10", "10"});
  HelperProcess second({UserStore(), "batches", "Second", "10", "10"});
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(key.SetUInt32Value(u"late", i), 0);
  EXPECT_EQ(first.Wait(60), 0);
  EXPECT_EQ(second.Wait(60), 0);
  EXPECT_EQ(regtest::CountStoredValues(UserStore()), 1 + 20 + 1 + 2 * 10 * 10);
  EXPECT_EQ(regtest::IntegrityCheck(UserStore()), "ok");
  uint32_t value = 0;
  RegistryKey seen;
  ASSERT_EQ(seen.Open(kRegistryRoot_User, u"First\\K5"), 0);  // another process's commit, seen
  EXPECT_EQ(seen.GetUInt32Value(u"V5", value), 0);
  EXPECT_EQ(Count(Trace(), "network file system"), 1u);
}

}  // namespace
