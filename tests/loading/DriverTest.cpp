// The per-file driver: the block of each file, meta-plug-ins, the one retry
// after a failure, and the headless host's silence.
#include "Host/Settings.h"
#include "LoadPluginFiles.h"
#include "LoadingHarness.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "ScriptedFactory.h"
#include "kelpcore/Text.h"

namespace loadingtest {
namespace {

using Host::Setting;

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

TEST_F(DriverTest, AKeyThatCannotBeCreatedFailsTwiceAndTheHeadlessHostSaysNothing) {
  PlaceModule(mPlugins / "NoKey.mvr");
  const std::filesystem::path notAStore = mDir.Path() / "not-a-store";
  PlaceText(notAStore, "this is not a registry store, and it is never written over");
  // From here the user store is a plain text file, so creating a file key fails on both attempts.
  // The reset drops the store that SetUp already opened.
  Host::SetSetting(Setting::UserRegistryStore, notAStore.string());
  XKT::ResetRegistryStores();

  EXPECT_EQ(Drive({"NoKey.mvr"}),
            "Loading " + P("NoKey.mvr") + "\n"
            "There was an error loading " + P("NoKey.mvr") + " from the plugin cache\n"
            "The registry key will be deleted and the plugin will be loaded from disk.\n"
            "Load from disk failed. This plugin cannot be used.\n\n");
  // Neither attempt got as far as loading the module, so the expected log has no "Loading from
  // disk..." line.
  EXPECT_TRUE(Loads().empty());

  Host::SetSetting(Setting::ApplicationType, "5");
  Host::SetSetting(Setting::Headless, "1");
  // Starts a fresh log, so the comparison below sees only the second run: the same failure,
  // reduced to the file's line and the empty line.
  ML::ResetPluginLoaderLog(u"");
  EXPECT_EQ(Drive({"NoKey.mvr"}), "Loading " + P("NoKey.mvr") + "\n\n");
}

}  // namespace
}  // namespace loadingtest
