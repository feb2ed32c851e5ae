// Whole host starts with a module that kills its host while it loads: the
// crashed start runs in a host program of its own on libplugharbor.so, the
// next starts here, on the same plug-in folder and registry store.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "Host/Settings.h"
#include "LoadingHarness.h"
#include "LoadingMarker.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "PluginLoaderLog.h"
#include "Posix/LoadingMarkerFiles.h"
#include "kelpcore/Text.h"

namespace loadingtest {
namespace {

using Host::Setting;
namespace fs = std::filesystem;

const std::string kCrashedLine =
    "The plugin crashed the host the last time it was loaded, so it is set to Ignore until the file changes.\n";

class CrashedPluginTest : public LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    mCrash = mPlugins / "Crash.mvr";
    fs::copy_file(phtest::FixtureDir() + "/crash_on_load.so", mCrash);
    PlaceModule(mPlugins / "Normal.mvr");
  }
  void TearDown() override {
    Host::ClearSetting(Setting::IgnoreCrashedPlugins);
    LoadingTest::TearDown();
  }

  // A start in the host program that dies while it loads Crash.mvr.
  void CrashedStart() {
    ChildProcess host({"crash_test_host"}, {"PLUGHARBOR_TEST_KILL_ON_LOAD=1"});
    ASSERT_TRUE(host.Started());
    const int status = host.Finish();
    ASSERT_TRUE(KilledBySigkill(status)) << status;
    ASSERT_EQ(Loads(), std::vector<std::string>{mCrash.string()});
  }
  // A start in this process; the block of Crash.mvr in its log.
  std::string Start(const std::string& prefix = "") {
    ML::ClosePluginLoaderLog();
    ML::PlugHarbor::LoadAllPlugins(U16(prefix), {}, {});
    return FileBlock(Log(prefix), "Crash.mvr");
  }
  std::string Block(const std::string& lines) const { return "Loading " + mCrash.string() + "\n" + lines + "\n"; }
  size_t LoadsOfCrash() const {
    const std::vector<std::string> loads = Loads();
    return std::count(loads.begin(), loads.end(), mCrash.string());
  }
  std::vector<std::string> MarkerFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(ML::LoadingMarkerFolder(), error))
      names.push_back(entry.path().filename().string());
    return names;
  }
  bool CacheSaysCrashed() const {
    XKT::RegistryKey key;
    return OpenFileKey(u"Crash.mvr", key) && ML::CacheSaysCrashedTheHost(key);
  }
  void Touch() const {
    const fs::file_time_type time = fs::last_write_time(mCrash);
    fs::last_write_time(mCrash, time + std::chrono::seconds(10));
  }
  // Why the cache says Crash.mvr is ignored; empty when it says nothing.
  std::string IgnoreReason() const {
    XKT::RegistryKey key;
    UTF16String reason;
    if (!OpenFileKey(u"Crash.mvr", key) || key.GetStringValue(u"IgnoreReason", reason) != 0) return {};
    return kelpcore::utility::UTF16to8(reason);
  }

  fs::path mCrash;
};

TEST_F(CrashedPluginTest, FileThatKilledItsHostIsIgnoredUntilItChanges) {
  WriteCacheVersion();
  CrashedStart();
  EXPECT_EQ(MarkerFiles().size(), 1u);

  EXPECT_EQ(Start(), Block(kCrashedLine));
  EXPECT_EQ(Value(u"Crash.mvr", u"Ignore"), 1);
  EXPECT_EQ(Value(u"Crash.mvr", u"DoNotCache"), 0);
  EXPECT_EQ(Value(u"Crash.mvr", u"DateLow"), static_cast<uint32_t>(FileTime(mCrash)));
  EXPECT_EQ(Value(u"Crash.mvr", u"DateHigh"), static_cast<uint32_t>(FileTime(mCrash) >> 32));
  EXPECT_TRUE(CacheSaysCrashed());
  EXPECT_EQ(LoadsOfCrash(), 1u) << "its constructor must not run again";
  EXPECT_NE(FileBlock(Log(), "Normal.mvr").find("Loading from disk..."), std::string::npos)
      << "the files after it load as usual";
  EXPECT_TRUE(MarkerFiles().empty()) << "the marker has done its work";

  // The cache alone keeps it from loading now, as it would a reader that
  // knows nothing of crashes.
  EXPECT_EQ(Start(), Block("The registry tells us to cache so the plugin will be loaded from the cache.\n"
                           "The plugin is marked as Ignore, so it will not be loaded.\n"));
  EXPECT_EQ(LoadsOfCrash(), 1u);

  Touch();
  EXPECT_EQ(Start(), Block("The modification date has changed so the plugin will be loaded from disk.\n"
                           "Loading from disk...\n"
                           "No loaders recognized this plugin, so the plugin is set to Ignore.\n"));
  EXPECT_EQ(LoadsOfCrash(), 2u);
  EXPECT_FALSE(CacheSaysCrashed());
  EXPECT_EQ(Value(u"Crash.mvr", u"DateLow"), static_cast<uint32_t>(FileTime(mCrash)));
  EXPECT_TRUE(MarkerFiles().empty());
}

// A file set to Ignore for another reason changes and then takes its host
// down: the crash record says why it is ignored now, as does a record that
// a watching process writes.
TEST_F(CrashedPluginTest, CrashRecordReplacesTheReasonOfAnEarlierIgnore) {
  WriteCacheVersion();
  Start();
  ASSERT_EQ(IgnoreReason(), "no loader recognised it");
  Touch();
  {
    ChildProcess host({"crash_test_host"}, {"PLUGHARBOR_TEST_KILL_ON_LOAD=1"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(KilledBySigkill(host.Finish()));
  }
  EXPECT_EQ(Start(), Block(kCrashedLine));
  EXPECT_TRUE(CacheSaysCrashed());
  EXPECT_EQ(IgnoreReason(), "it took its host down the last time it was loaded");

  Touch();
  ASSERT_TRUE(ML::MarkPluginFileCrashed({U16(mCrash), FileTime(mCrash)}, ML::CrashKind::kHung, u"it hung"));
  EXPECT_EQ(IgnoreReason(), "it hung");
  EXPECT_EQ(LoadsOfCrash(), 2u);
}

// A host's first start ever: the crashed start left no cache version, so
// the next start clears the cache before its first root. The Ignore values
// written after that clearing are not yet for good; the marker stays until
// they are.
TEST_F(CrashedPluginTest, MarkerOutlivesTheClearingOfACacheWithoutVersion) {
  CrashedStart();
  EXPECT_EQ(Start(), Block(kCrashedLine));
  EXPECT_EQ(MarkerFiles().size(), 1u);
  EXPECT_EQ(Start(), Block(kCrashedLine));
  EXPECT_TRUE(CacheSaysCrashed());
  EXPECT_TRUE(MarkerFiles().empty());
  EXPECT_EQ(LoadsOfCrash(), 1u);
}

// Host applications that share the store keep their own caches: the file
// crashed the one without a name prefix, and only that one ignores it.
TEST_F(CrashedPluginTest, MarkerTakesEffectOnlyInTheCacheOfTheHostThatCrashed) {
  WriteCacheVersion();
  WriteCacheVersion(u"Edit");
  CrashedStart();
  EXPECT_EQ(Start("Edit"), Block("Loading from disk...\nNo loaders recognized this plugin, so the plugin is set to Ignore.\n"));
  EXPECT_EQ(LoadsOfCrash(), 2u);
  EXPECT_EQ(MarkerFiles().size(), 1u);
  EXPECT_EQ(Start(), Block(kCrashedLine));
  EXPECT_EQ(LoadsOfCrash(), 2u);
  EXPECT_TRUE(MarkerFiles().empty());
}

// The headless host writes no cache values: its marker keeps the file from
// loading until the file changes.
TEST_F(CrashedPluginTest, HeadlessHostKeepsTheMarkerUntilTheFileChanges) {
  Host::SetSetting(Setting::ApplicationType, "5");
  Host::SetSetting(Setting::Headless, "1");
  CrashedStart();
  EXPECT_EQ(Start(), Block(kCrashedLine));
  EXPECT_EQ(Start(), Block(kCrashedLine));
  EXPECT_EQ(LoadsOfCrash(), 1u);
  EXPECT_EQ(MarkerFiles().size(), 1u);
  XKT::RegistryKey key;
  ASSERT_TRUE(key.Open(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + u"PluginCache.32\\en_US\\Crash.mvr") == 0);
  uint32_t ignore = 0;
  EXPECT_LT(key.GetUInt32Value(u"Ignore", ignore), 0);

  Touch();
  EXPECT_NE(Start(), Block(kCrashedLine));
  EXPECT_EQ(LoadsOfCrash(), 2u);
  EXPECT_TRUE(MarkerFiles().empty());
}

TEST_F(CrashedPluginTest, SettingOffLoadsTheFileAgainAndLeavesNoMarker) {
  WriteCacheVersion();
  Host::SetSetting(Setting::IgnoreCrashedPlugins, "0");
  CrashedStart();
  EXPECT_TRUE(MarkerFiles().empty());
  EXPECT_EQ(Start(), Block("Loading from disk...\nNo loaders recognized this plugin, so the plugin is set to Ignore.\n"));
  EXPECT_EQ(LoadsOfCrash(), 2u);
}

// Another host in the middle of loading the file (its module's constructor
// waits) has a marker for it; that is no crash.
TEST_F(CrashedPluginTest, MarkerOfAHostThatStillRunsIsNoCrash) {
  WriteCacheVersion();
  ChildProcess host({"crash_test_host"}, {"PLUGHARBOR_TEST_HOLD_ON_LOAD=1"});
  ASSERT_TRUE(host.Started());
  for (int wait = 0; wait < 1000 && Loads().empty(); ++wait) usleep(10 * 1000);
  ASSERT_EQ(Loads(), std::vector<std::string>{mCrash.string()});
  ASSERT_EQ(MarkerFiles().size(), 1u);

  // The other host holds the store's write lock while it loads, so this
  // start is the marker test alone.
  ML::ResetPluginLoaderLog(u"");
  {
    const ML::LoadingMarkerScope markers;
    XKT::RegistryKey key;
    EXPECT_FALSE(ML::IgnoreIfCrashedLastTime({U16(mCrash), FileTime(mCrash)}, key));
  }
  // The other host writes the usual log meanwhile; this one a numbered log.
  EXPECT_EQ(ReadText(kelpcore::utility::UTF16to8(ML::PluginLoaderLogFilePath())).find("crashed"),
            std::string::npos);
  EXPECT_EQ(MarkerFiles().size(), 1u) << "the running host's marker is left alone";

  host.EndInput();
  const int status = host.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(MarkerFiles().empty()) << "a host that ends normally leaves no marker";
  EXPECT_EQ(Start(), Block("The registry tells us to cache so the plugin will be loaded from the cache.\n"
                           "The plugin is marked as Ignore, so it will not be loaded.\n"));
}

// A record that another user put into the folder says nothing about this
// user's plug-ins: the file loads as usual.
TEST_F(CrashedPluginTest, AnotherUsersCrashRecordIsNoCrash) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  WriteCacheVersion();
  CrashedStart();
  const std::vector<std::string> markers = MarkerFiles();
  ASSERT_EQ(markers.size(), 1u);
  const std::string record = ML::LoadingMarkerFolder() + "/" + markers[0];
  ASSERT_EQ(chown(record.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Start(), Block("Loading from disk...\nNo loaders recognized this plugin, so the plugin is set to Ignore.\n"));
  EXPECT_EQ(LoadsOfCrash(), 2u);
  EXPECT_FALSE(CacheSaysCrashed());
}

TEST_F(CrashedPluginTest, MarkerFolderThatCannotBeWrittenIsTracedAndLoadingGoesOn) {
  WriteCacheVersion();
  PlaceText(ML::LoadingMarkerFolder(), "a file where the folder would be");
  const std::string trace = (mDir.Path() / "trace.txt").string();
  Host::SetSetting(Setting::TraceFile, trace);
  const std::string block = Start();
  Host::ClearSetting(Setting::TraceFile);
  EXPECT_EQ(block, Block("Loading from disk...\nNo loaders recognized this plugin, so the plugin is set to Ignore.\n"));
  std::ifstream file(trace);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("PlugHarbor: loading markers not written to " + ML::LoadingMarkerFolder() +
                            ": cannot create the folder"),
            std::string::npos)
      << text.str();
  EXPECT_EQ(text.str().find("loading markers", text.str().find("loading markers") + 1), std::string::npos)
      << "named once";
}

// A plug-in that ends the process with exit() while it loads, on the
// loading thread, while the host's main thread goes on delivering posted
// messages: the process-wide objects that thread uses are not destroyed
// under it, so the process ends with the plug-in's status and nothing else
// (under AddressSanitizer, no use after free either). Many files before it
// keep messages coming; a few starts widen the chance of meeting the race.
TEST_F(CrashedPluginTest, PluginCallingExitWhileItLoadsEndsTheHostCleanly) {
  for (int i = 0; i < 40; ++i) PlaceModule(mPlugins / ("A" + std::to_string(i) + ".mvr"));
  for (int start = 0; start < 5; ++start) {
    SCOPED_TRACE(start);
    fs::remove_all(ML::LoadingMarkerFolder());  // the exit left a crash record
    ChildProcess host({"exit_test_host"}, {"PLUGHARBOR_TEST_EXIT_ON_LOAD=1"});
    ASSERT_TRUE(host.Started());
    const int status = host.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// The tool's scan is a host start of its own, under its own cache.
// The tool's scan loads in worker processes: a plug-in that kills its
// worker is reported in the same run. Loading in the tool's own process
// (--jobs 0), it takes the tool down, and the next scan names it.
TEST_F(CrashedPluginTest, ScanAndCacheListShowTheFileAsCrashed) {
  const std::string root = mPlugins.string();
  {
    ChildProcess scan({"plugharbor", "scan", "--jobs", "1", root}, {"PLUGHARBOR_TEST_KILL_ON_LOAD=1"});
    const int status = scan.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(scan.Out().find(mCrash.string() + "\tcrashed\t"), std::string::npos) << scan.Out();
    EXPECT_NE(scan.Out().find("with signal 9"), std::string::npos) << scan.Out();
  }
  ChildProcess second({"plugharbor", "scan", root}, {});
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_NE(second.Out().find(mCrash.string() + "\tignored\t"), std::string::npos) << second.Out();
  EXPECT_EQ(LoadsOfCrash(), 1u);

  const std::string other = mDir.Path().string() + "/Other";
  std::filesystem::create_directories(other);
  std::filesystem::copy_file(mCrash, other + "/Crash.mvr");
  {
    ChildProcess scan({"plugharbor", "scan", "--jobs", "0", "--prefix", "own.", other},
                      {"PLUGHARBOR_TEST_KILL_ON_LOAD=1"});
    EXPECT_TRUE(KilledBySigkill(scan.Finish()));
  }
  ChildProcess after({"plugharbor", "scan", "--prefix", "own.", other}, {});
  EXPECT_EQ(after.Finish(), 1 << 8);
  EXPECT_NE(after.Out().find(other + "/Crash.mvr\tcrashed\t"), std::string::npos) << after.Out();
  EXPECT_NE(after.Out().find("it took its host down the last time it was loaded"), std::string::npos) << after.Out();

  // A plug-in that calls exit() in the tool's own process ends the scan:
  // the files found so far are printed and the exit status says so.
  const std::string exits = mDir.Path().string() + "/Exits";
  std::filesystem::create_directories(exits);
  std::filesystem::copy_file(mCrash, exits + "/Crash.mvr");
  ChildProcess ended({"plugharbor", "scan", "--jobs", "0", "--prefix", "exit.", exits},
                     {"PLUGHARBOR_TEST_EXIT_ON_LOAD=1"});
  EXPECT_EQ(ended.Finish(), 1 << 8);
  ChildProcess inWorkers({"plugharbor", "scan", "--prefix", "exit2.", exits}, {"PLUGHARBOR_TEST_EXIT_ON_LOAD=1"});
  EXPECT_EQ(inWorkers.Finish(), 1 << 8);
  EXPECT_NE(inWorkers.Out().find(exits + "/Crash.mvr\tcrashed\t"), std::string::npos) << inWorkers.Out();
  EXPECT_NE(inWorkers.Out().find("with exit status 0"), std::string::npos) << inWorkers.Out() << ended.Out();

  ChildProcess list({"plugharbor", "cache", "list"}, {});
  EXPECT_EQ(list.Finish(), 0);
  std::vector<std::string> crashed;
  std::istringstream lines(list.Out());
  for (std::string line; std::getline(lines, line);)
    if (line.ends_with("\tcrashed the host")) crashed.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(crashed, std::vector<std::string>{"Crash.mvr"}) << list.Out();
}

}  // namespace
}  // namespace loadingtest
