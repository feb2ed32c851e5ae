// Prescans by a host program on libplugharbor.so over a folder of good
// modules and modules whose constructor faults, raises SIGKILL, calls exit
// or hangs, while a second host thread runs and every signal is blocked:
// the host lives, the good files are cached once, the bad ones are set to
// Ignore with their own lines, and the start after it restores the good ones
// without opening them.
#include <algorithm>
#include <filesystem>

#include "Host/Settings.h"
#include "HostRun.h"
#include "LoadingHarness.h"

namespace prescantest {
namespace {

namespace fs = std::filesystem;
using loadingtest::FileBlock;

const std::vector<std::string> kGood = {"Good1.mvr", "Good2.mvr", "Good3.dll", "Good4.mvr", "Good5.mvr", "Good6.mvr"};

struct Bad {
  std::string file;
  std::string outcome;
  std::string reason;  // a part of it
  std::string line;
};

// Under a sanitizer a fault ends the process through the sanitizer's
// report, with a signal or an exit status of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr char kFaultEnd[] = "that was loading it with ";
#else
constexpr char kFaultEnd[] = "with signal 11";
#endif

const std::vector<Bad> kBad = {
    {"Segv.mvr", "crashed", kFaultEnd,
     "The plugin ended the prescan worker that was loading it, so it is set to Ignore until the file changes."},
    {"Kill.mvr", "crashed", "with signal 9",
     "The plugin ended the prescan worker that was loading it, so it is set to Ignore until the file changes."},
    {"Exit.mvr", "crashed", "with exit status 0",
     "The plugin ended the prescan worker that was loading it, so it is set to Ignore until the file changes."},
    {"Hang.mvr", "hung", "within 2 seconds",
     "The plugin did not finish loading within 2 seconds, so it is set to Ignore until the file changes."},
};

class PrescanTest : public loadingtest::LoadingTest {
 protected:
  void Place(const std::string& name) const {
    fs::copy_file(phtest::FixtureDir() + "/prescan_misbehaving.so", mPlugins / name);
  }
  void PlaceAll() const {
    for (const std::string& good : kGood) Place(good);
    for (const Bad& bad : kBad) Place(bad.file);
  }
  size_t LoadsOf(const std::string& name) const {
    const std::vector<std::string> loads = Loads();
    const std::string path = (mPlugins / name).string();
    return static_cast<size_t>(std::count(loads.begin(), loads.end(), path));
  }
  std::string PrescanLog() const { return ReadText(mDir.Path() / "Documents" / "Plugin Prescan.log"); }
  static std::vector<std::string> Settings(int workers) {
    return {"PLUGHARBOR_PRESCAN_WORKERS=" + std::to_string(workers), "PLUGHARBOR_PRESCAN_TIMEOUT=2"};
  }
};

class PrescanWithWorkersTest : public PrescanTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrescanWithWorkersTest, BadModulesCostOnlyTheirWorkers) {
  PlaceAll();
  const HostRun run = RunHost("prescan-and-start", Settings(GetParam()));
  ASSERT_TRUE(run.exitedNormally()) << run.status << "\n" << run.out;
  EXPECT_NE(run.out.find("prescan 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("second thread ran\n"), std::string::npos);

  for (const std::string& good : kGood) {
    SCOPED_TRACE(good);
    const HostReport* prescanned = run.Find(good, true);
    const HostReport* started = run.Find(good, false);
    ASSERT_TRUE(prescanned && started) << run.out;
    EXPECT_EQ(prescanned->outcome, "from disk");
    EXPECT_EQ(prescanned->loaders, 1);
    EXPECT_EQ(started->outcome, "from the cache");
    EXPECT_EQ(started->loaders, 1);
    EXPECT_EQ(LoadsOf(good), 1u) << "opened by one worker, and not again by the start";
    EXPECT_EQ(Value(U16(good), u"Ignore"), 0);
  }
  const std::string prescanLog = PrescanLog();
  for (const Bad& bad : kBad) {
    SCOPED_TRACE(bad.file);
    const HostReport* prescanned = run.Find(bad.file, true);
    const HostReport* started = run.Find(bad.file, false);
    ASSERT_TRUE(prescanned && started) << run.out;
    EXPECT_EQ(prescanned->outcome, bad.outcome);
    EXPECT_NE(prescanned->reason.find(bad.reason), std::string::npos) << prescanned->reason;
    EXPECT_EQ(started->outcome, "ignored");
    EXPECT_EQ(started->reason, prescanned->reason) << "the cache keeps the reason";
    EXPECT_EQ(LoadsOf(bad.file), 1u);
    EXPECT_EQ(Value(U16(bad.file), u"Ignore"), 1);
    EXPECT_EQ(FileBlock(prescanLog, bad.file), "Loading " + (mPlugins / bad.file).string() +
                                                    "\nLoading from disk...\n" + bad.line + "\n\n");
    EXPECT_EQ(FileBlock(Log(), bad.file),
              "Loading " + (mPlugins / bad.file).string() +
                  "\nThe registry tells us to cache so the plugin will be loaded from the cache.\n"
                  "The plugin is marked as Ignore, so it will not be loaded.\n\n");
  }
  EXPECT_EQ(FileBlock(prescanLog, "Good1.mvr"),
            "Loading " + (mPlugins / "Good1.mvr").string() +
                "\nLoading from disk...\n"
                "This plugin was recognized by loader {0000000B-0000-0000-0000-00000000000B}.\n\n");
  EXPECT_TRUE(prescanLog.starts_with("-------- Plugin Prescan Log ------------\n\nLoading from root path: "));
  EXPECT_TRUE(fs::is_empty(fs::path(Host::GetSetting(Host::Setting::UserRegistryStore) + "-loading")))
      << "no loading marker is left for the next start";

  // A second prescan has nothing to open.
  const HostRun again = RunHost("prescan", Settings(GetParam()));
  ASSERT_TRUE(again.exitedNormally()) << again.out;
  EXPECT_EQ(again.Find("Good2.mvr", true)->outcome, "from the cache");
  EXPECT_EQ(again.Find("Hang.mvr", true)->outcome, "ignored");
  EXPECT_EQ(Loads().size(), kGood.size() + kBad.size());
}

INSTANTIATE_TEST_SUITE_P(Workers, PrescanWithWorkersTest, ::testing::Values(1, 4));

TEST_F(PrescanTest, NoWorkersDecidesInTheCallingProcess) {
  for (const std::string& good : kGood) Place(good);
  const HostRun run = RunHost("prescan-and-start", Settings(0));
  ASSERT_TRUE(run.exitedNormally()) << run.out;
  EXPECT_EQ(run.Find("Good1.mvr", true)->outcome, "from disk");
  EXPECT_EQ(run.Find("Good1.mvr", false)->outcome, "from the cache");
  EXPECT_EQ(Loads().size(), kGood.size());
}

// A user store that cannot take the cache: every file is still decided, and
// the prescan says that what it learnt is not kept, whether the files are
// decided in workers or in the calling process. The headless host keeps no
// cache values, so it has nothing to lose.
TEST_F(PrescanTest, AStoreThatCannotBeWrittenIsReported) {
  Place("Good1.mvr");
  const fs::path notAStore = mDir.Path() / "not-a-store";
  PlaceText(notAStore, "this is not a registry store");
  Host::SetSetting(Host::Setting::UserRegistryStore, notAStore.string());
  struct Case {
    int workers;
    bool headless;
    std::string result;
  };
  for (const Case& c : {Case{0, false, "prescan -3\n"}, Case{1, false, "prescan -3\n"},
                        Case{0, true, "prescan 0\n"}, Case{1, true, "prescan 0\n"}}) {
    SCOPED_TRACE(std::to_string(c.workers) + (c.headless ? " headless" : ""));
    Host::SetSetting(Host::Setting::ApplicationType, c.headless ? "5" : "1");
    Host::SetSetting(Host::Setting::Headless, c.headless ? "1" : "0");
    const HostRun run = RunHost("prescan", Settings(c.workers));
    ASSERT_TRUE(run.exitedNormally()) << run.out;
    EXPECT_NE(run.out.find(c.result), std::string::npos) << run.out;
    ASSERT_TRUE(run.Find("Good1.mvr", true)) << run.out;
    EXPECT_EQ(run.Find("Good1.mvr", true)->outcome, "from disk");
  }
  EXPECT_EQ(ReadText(notAStore), "this is not a registry store");
}

// A file changed after it was set to Ignore is tried again.
TEST_F(PrescanTest, ChangedFileIsTriedAgain) {
  Place("Segv.mvr");
  ASSERT_TRUE(RunHost("prescan", Settings(1)).exitedNormally());
  fs::remove(mPlugins / "Segv.mvr");
  Place("Segv.mvr");
  fs::last_write_time(mPlugins / "Segv.mvr", fs::last_write_time(mPlugins / "Segv.mvr") + std::chrono::seconds(5));
  const HostRun run = RunHost("prescan", Settings(1));
  ASSERT_TRUE(run.exitedNormally());
  EXPECT_EQ(run.Find("Segv.mvr", true)->outcome, "crashed");
  EXPECT_EQ(LoadsOf("Segv.mvr"), 2u);
}

}  // namespace
}  // namespace prescantest
