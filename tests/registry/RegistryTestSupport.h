// Shared pieces of the registry tests: a sandboxed store per test, a raw
// SQLite look at a store file, and a helper process that writes to a store.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "StoreFiles.h"
#include "TestEnvironment.h"
#include "XKT/Registry.h"

namespace regtest {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { phtest::UseSandboxSettings(mDir); }
  void TearDown() override { XKT::ResetRegistryStores(); }

  std::string UserStore() const { return mDir.Slash() + "user-registry.sqlite"; }
  std::string MachineStore() const { return mDir.Slash() + "machine-registry.sqlite"; }

  phtest::TempDir mDir;
};

// Widens 7-bit text.
UTF16String Wide(const std::string& ascii);
// Narrows 7-bit text (for messages).
std::string Narrow(const UTF16String& ascii);

// A look at a store file through a connection of its own.
using phtest::IntegrityCheck;
using phtest::QueryStore;
// The values committed to the store file (read through a connection of its
// own); -1 when it cannot be read, -2 when a record is malformed.
long long CountStoredValues(const std::string& storePath);

// How a helper runs: as this process's user, or as the unprivileged user
// 65534 (through setpriv; only a root process can do that).
enum class HelperUser { kSame, kUnprivileged };

// The helper process: registry_helper <store> <command> <args...>.
class HelperProcess {
 public:
  explicit HelperProcess(const std::vector<std::string>& arguments, HelperUser user = HelperUser::kSame);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The next complete line of its standard output; false at its end.
  bool ReadLine(std::string& line);
  // Waits up to `seconds` for it to exit; its exit status, or -1 when it
  // had to be killed.
  int Wait(int seconds);
  void Kill();

 private:
  pid_t mPid = -1;
  int mOutput = -1;
  std::string mPending;
};

// Runs the helper to its end; its exit status.
int RunHelper(const std::vector<std::string>& arguments);
// The same, collecting its standard output.
int RunHelper(const std::vector<std::string>& arguments, HelperUser user, std::string& output);

// Why helpers cannot run as the unprivileged user here, or "" when they can.
std::string WhyNoUnprivilegedHelper();

}  // namespace regtest
