// The per-file driver: the block of each file, meta-plug-ins, the one retry
// after a failure, and a store that cannot be used.

#include <optional>

#include "Host/Settings.h"
#include "LoadPluginFiles.h"
#include "LoadingHarness.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "ScriptedFactory.h"
#include "StoreFiles.h"
#include "kelpcore/Text.h"

namespace loadingtest {
namespace {

using Host::Setting;

// The keys another connection sees in the user store (what is committed).
long long CommittedKeys() {
  return phtest::QueryStore(Host::GetSetting(Setting::UserRegistryStore), "SELECT count(*) FROM keys");
}

class DriverTest : public LoadingTest {
 protected:
  void SetUp() override {
    // Has to run first: it points the settings at the sandbox, and the two calls below write a
    // cache key and a log through those settings.
    LoadingTest::SetUp();
    WriteCacheVersion();
    ML::ResetPluginLoaderLog(u"");
  }
  // The driver's log for these files, without the log's header.
  std::string Drive(const std::vector<std::string>& names, std::vector<UTF16String>* notLoaded = nullptr) {
    ML::PluginFileList list;
    for (const std::string& name : names) list.files.push_back({U16(mPlugins / name), 0});
    std::vector<UTF16String> ignored;
    ML::LoadPluginFiles(list, notLoaded ? *notLoaded : ignored);
    // Only the header's length is used, its text is not compared. A log shorter than the header
    // makes substr throw std::out_of_range, which fails the test.
    return Log().substr(std::string("-------- Plugin Loading Log ------------\n\n").size());
  }
  std::string P(const std::string& name) const { return (mPlugins / name).string(); }
};

TEST_F(DriverTest, EachFileGetsABlockEndedByAnEmptyLine) {
  PlaceText(mPlugins / "Meta.mvrp", "");
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break, the c of "che" would join \xBC.
  const std::string broken = "Br\xC3\xBC" "che.mvr";  // written to the log in UTF-8
  PlaceText(mPlugins / broken, "");
  std::vector<UTF16String> notLoaded;
  EXPECT_EQ(Drive({"Meta.mvrp", broken}, &notLoaded),
            "Loading " + P("Meta.mvrp") + "\n\n"
            "Loading " + P(broken) + "\nLoading from disk...\nThe library could not be loaded.\n\n");
  EXPECT_EQ(notLoaded, (std::vector<UTF16String>{U16(mPlugins / broken)}));  // never a meta-plug-in
}

TEST_F(DriverTest, AFailedAttemptDeletesTheKeyAndLoadsOnceMoreFromDisk) {
  FactoryScript script;
  script.otherStatuses = {2};
  script.nullModuleAnswers = 1;  // the first attempt breaks on a missing module
  RegisterScriptedFactory(TestGuid(1), "F", script);
  PlaceModule(mPlugins / "Retry.mvr");
  const std::string recognized = "This plugin was recognized by loader {00000001-0000-0000-0000-000000000000}.\n";
  EXPECT_EQ(Drive({"Retry.mvr"}),
            "Loading " + P("Retry.mvr") + "\nLoading from disk...\n" + recognized +
                "There was an error loading " + P("Retry.mvr") + " from the plugin cache\n"
                "The registry key will be deleted and the plugin will be loaded from disk.\n"
                "Loading from disk...\n" + recognized + "\n");
  // State left by the second attempt: the file key exists again, with Ignore at 0 and a single sub
  // key. A key still missing would read as -1.
  EXPECT_EQ(Value(u"Retry.mvr", u"Ignore"), 0);
  EXPECT_EQ(SubKeys(u"Retry.mvr"), (std::vector<std::string>{"F 0"}));
}

TEST_F(DriverTest, TheHeadlessHostDoesNotRetryAndSaysNothingOfAFailure) {
  FactoryScript script;
  script.otherStatuses = {2};
  script.nullModuleAnswers = 2;
  RegisterScriptedFactory(TestGuid(1), "F", script);
  PlaceModule(mPlugins / "Retry.mvr");
  Host::SetSetting(Setting::ApplicationType, "5");
  Host::SetSetting(Setting::Headless, "1");
  EXPECT_EQ(Drive({"Retry.mvr"}), "Loading " + P("Retry.mvr") +
                                      "\nLoading from disk...\nThis plugin was recognized by loader "
                                      "{00000001-0000-0000-0000-000000000000}.\n\n");
  EXPECT_EQ(Loads().size(), 1u);
}

// A file whose cache key cannot be made (a path without a file name names
// no key) fails both attempts, and the headless host says nothing of it.
TEST_F(DriverTest, AKeyThatCannotBeCreatedFailsTwiceAndTheHeadlessHostSaysNothing) {
  const std::string noName = mPlugins.string() + "/";
  ML::PluginFileList list;
  list.files.push_back({U16(noName), 0});
  std::vector<UTF16String> notLoaded;
  ML::LoadPluginFiles(list, notLoaded);
  const std::string header = "-------- Plugin Loading Log ------------\n\n";
  EXPECT_EQ(Log(), header + "Loading " + noName + "\n"
                   "There was an error loading " + noName + " from the plugin cache\n"
                   "The registry key will be deleted and the plugin will be loaded from disk.\n"
                   "Load from disk failed. This plugin cannot be used.\n\n");

  Host::SetSetting(Setting::ApplicationType, "5");
  Host::SetSetting(Setting::Headless, "1");
  ML::ResetPluginLoaderLog(u"");
  ML::LoadPluginFiles(list, notLoaded);
  EXPECT_EQ(Log(), header + "Loading " + noName + "\n\n");
  EXPECT_TRUE(notLoaded.empty());
}

// A caller that ends the batches itself (a prescan worker, which tells its
// parent when the files it reported are committed) finds every file's
// writes committed the moment its own batch ends, and none before.
TEST_F(DriverTest, UnderTheCallersOwnBatchItsEndIsTheCommit) {
  FactoryScript script;
  script.otherStatuses = {2};
  RegisterScriptedFactory(TestGuid(1), "F", script);
  PlaceModule(mPlugins / "First.mvr");
  PlaceModule(mPlugins / "Second.mvr");
  const long long before = CommittedKeys();
  ASSERT_GE(before, 0);
  ML::PluginFilesLoad load(ML::PluginFilesLoad::CacheCommits::kByCaller);
  std::optional<XKT::RegistryBatch> batch(std::in_place, XKT::kRegistryRoot_User);
  std::vector<UTF16String> notLoaded;
  for (const char* name : {"First.mvr", "Second.mvr"}) load.LoadFile({U16(mPlugins / name), 0}, notLoaded);
  EXPECT_EQ(CommittedKeys(), before);
  batch.reset();
  EXPECT_GE(CommittedKeys(), before + 4);  // each file's key and its loader's key below it
  load.Finish();
  EXPECT_EQ(Value(u"Second.mvr", u"Ignore"), 0);
}

// The cache only saves time: a store file that is not a store is left as
// it is, every file loads from disk, the log says why once per log, and a
// later load of the same process restores what the first one learnt.
TEST_F(DriverTest, AStoreThatCannotBeUsedLoadsFromDiskAndKeepsTheCacheInMemory) {
  FactoryScript script;
  script.otherStatuses = {2};
  RegisterScriptedFactory(TestGuid(1), "F", script);
  PlaceModule(mPlugins / "First.mvr");
  PlaceModule(mPlugins / "Second.mvr");
  const std::filesystem::path notAStore = mDir.Path() / "not-a-store";
  const std::string content = "this is not a registry store, and it is never written over";
  PlaceText(notAStore, content);
  Host::SetSetting(Setting::UserRegistryStore, notAStore.string());
  XKT::ResetRegistryStores();

  const std::string recognized = "This plugin was recognized by loader {00000001-0000-0000-0000-000000000000}.\n";
  const std::string why = "The plugin cache cannot be used (" + notAStore.string() +
                          ": it is not a registry store), so every plugin is loaded from disk and the cache "
                          "is kept in memory until the application quits.\n\n";
  EXPECT_EQ(Drive({"First.mvr", "Second.mvr"}),
            "Loading " + P("First.mvr") + "\nLoading from disk...\n" + recognized + "\n" + why +
                "Loading " + P("Second.mvr") + "\nLoading from disk...\n" + recognized + "\n");
  EXPECT_EQ(Loads().size(), 2u);

  ML::ResetPluginLoaderLog(u"");
  const std::string restored =
      "\nThe registry tells us to cache so the plugin will be loaded from the cache.\n"
      "Loading from the registry...\nThe plugin has a PiPL.\nThe plugin was successfully loaded from the registry.\n\n";
  EXPECT_EQ(Drive({"First.mvr", "Second.mvr"}),
            why + "Loading " + P("First.mvr") + restored + "Loading " + P("Second.mvr") + restored);
  EXPECT_EQ(Loads().size(), 2u);
  EXPECT_EQ(ReadText(notAStore), content);
}

}  // namespace
}  // namespace loadingtest
