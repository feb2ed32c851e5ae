// Meta-plug-ins that take their host down or hold it for ever while they
// load: the start that dies runs in a host program of its own on
// libplugharbor.so; the next starts run here, on the same plug-in folder and
// registry store, and leave the file alone until it changes.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <new>

#include "ChildProcess.h"
#include "Host/Settings.h"
#include "LoadingHarness.h"
#include "LoadingMarker.h"
#include "PlugHarbor/MetaPluginLoader.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "PluginLoaderLog.h"
#include "kelpcore/Guid.h"

namespace loadingtest {
namespace {

namespace fs = std::filesystem;

const std::string kCrashedLine =
    "The plugin crashed the host the last time it was loaded, so it is set to Ignore until the file changes.\n";
constexpr int32_t kMetaCrashType = 0x43;

class CrashedMetaPluginTest : public LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    mMeta = mPlugins / "Meta.mvrp";
    fs::copy_file(phtest::FixtureDir() + "/MetaCrashOnLoad.mvrp", mMeta);
    PlaceModule(mPlugins / "Normal.mvr");
    WriteCacheVersion();
  }

  // A start in this process; the block of Meta.mvrp in its log.
  std::string Start() {
    ML::ClosePluginLoaderLog();
    ML::PlugHarbor::LoadAllPlugins(u"", {}, {});
    return FileBlock(Log(), "Meta.mvrp");
  }
  std::string Block(const std::string& lines) const { return "Loading " + mMeta.string() + "\n" + lines + "\n"; }
  size_t LoadsOfMeta() const {
    const std::vector<std::string> loads = Loads();
    return std::count(loads.begin(), loads.end(), mMeta.string());
  }
  // Whether the start decided Normal.mvr, which comes after Meta.mvrp:
  // loaded from disk at the first start, from the cache's verdict later.
  bool NormalDecided(int start) const {
    const std::string block = FileBlock(Log(), "Normal.mvr");
    return block.find(start == 0 ? "Loading from disk..." : "The registry tells us to cache") != std::string::npos;
  }
  bool HasFileKey() const {
    XKT::RegistryKey key;
    return OpenFileKey(u"Meta.mvrp", key);
  }
  void Touch() const { fs::last_write_time(mMeta, fs::last_write_time(mMeta) + std::chrono::seconds(10)); }
  // Waits (at most ten seconds) until the fixture noted `line`.
  bool WaitForNote(const std::string& line) const {
    for (int wait = 0; wait < 1000; ++wait) {
      const std::vector<std::string> loads = Loads();
      if (std::find(loads.begin(), loads.end(), line) != loads.end()) return true;
      usleep(10 * 1000);
    }
    return false;
  }

  fs::path mMeta;
};

TEST_F(CrashedMetaPluginTest, MetaPluginWhoseConstructorKilledItsHostIsLeftAloneUntilItChanges) {
  {
    ChildProcess host({"crash_test_host"}, {"PLUGHARBOR_TEST_KILL_ON_LOAD=1"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(KilledBySigkill(host.Finish()));
  }
  ASSERT_EQ(LoadsOfMeta(), 1u);

  // Two starts: the marker the dead host left, then the record it became.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Start(), Block(kCrashedLine));
    EXPECT_EQ(LoadsOfMeta(), 1u) << "its constructor must not run again";
    EXPECT_TRUE(NormalDecided(start)) << "the files after it load as usual";
    EXPECT_EQ(Value(u"Meta.mvrp", u"Ignore"), 1);
  }

  Touch();
  EXPECT_EQ(Start(), Block(""));
  EXPECT_EQ(LoadsOfMeta(), 2u);
  EXPECT_FALSE(HasFileKey()) << "the record of the old file is gone";
  EXPECT_EQ(Start(), Block(""));
  EXPECT_EQ(LoadsOfMeta(), 3u);
}

// A host that hangs in a meta-plug-in's call is ended from outside; what it
// was loading stays recorded, whichever call it hung in.
class HungMetaPluginTest : public CrashedMetaPluginTest, public ::testing::WithParamInterface<int> {};

TEST_P(HungMetaPluginTest, MetaPluginThatHeldItsHostIsLeftAloneNextStart) {
  const int selector = GetParam();
  {
    ChildProcess host({"crash_test_host"}, {"PLUGHARBOR_TEST_HOLD_IN_SELECTOR=" + std::to_string(selector)});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitForNote(mMeta.string() + " selector " + std::to_string(selector)));
    host.Kill();  // as a watchdog ends a host that stopped answering
    ASSERT_TRUE(KilledBySigkill(host.Finish()));
  }
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Start(), Block(kCrashedLine));
    EXPECT_EQ(LoadsOfMeta(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Selectors, HungMetaPluginTest, ::testing::Values(1, 4),
                         [](const auto& info) { return info.param == 1 ? "Startup" : "Describe"; });

// What a process that watched another die or hang on a file (a prescan's
// parent) records keeps every later start off the file: a meta-plug-in and
// an ordinary file alike.
TEST_F(CrashedMetaPluginTest, FilesMarkedCrashedOrHungAreLeftAloneUntilTheyChange) {
  const fs::path normal = mPlugins / "Normal.mvr";
  ASSERT_TRUE(ML::MarkPluginFileCrashed({U16(mMeta), FileTime(mMeta)}, ML::CrashKind::kHung, u"it hung"));
  ASSERT_TRUE(ML::MarkPluginFileCrashed({U16(normal), FileTime(normal)}, ML::CrashKind::kCrashed, u"it crashed"));
  EXPECT_EQ(Value(u"Meta.mvrp", u"Hung"), 1);
  EXPECT_EQ(Value(u"Normal.mvr", u"Hung"), -1);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Start(), Block(kCrashedLine));
    EXPECT_EQ(FileBlock(Log(), "Normal.mvr"),
              "Loading " + normal.string() +
                  "\nThe registry tells us to cache so the plugin will be loaded from the cache.\n"
                  "The plugin is marked as Ignore, so it will not be loaded.\n\n");
    EXPECT_TRUE(Loads().empty());
  }
  Touch();
  EXPECT_EQ(Start(), Block(""));
  EXPECT_EQ(LoadsOfMeta(), 1u);
}

// A handler whose allocation fails while it takes over a meta-plug-in's
// plug-in; on when gFailAllocation is set.
bool gFailAllocation = false;
void HandleMetaCrash(XKT::ObjectPtr<ML::MetaPluginModule>, const MVRPGetPluginParam&) {
  if (gFailAllocation) throw std::bad_alloc();
}

// A module factory whose allocation fails while it looks at a file.
class FailingFactory final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                            iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
  }
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin>) override { return {}; }
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin> plugin, int32_t,
                                                       int32_t* status) override {
    *status = 0;
    if (plugin && plugin->GetFullPath().ends_with(u"Hungry.mvr")) throw std::bad_alloc();
    return {};
  }
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule>) override {}
};

TEST_F(CrashedMetaPluginTest, AFailedAllocationFailsItsFileAndTheStartGoesOn) {
  static const bool registered =
      (ML::MetaPluginLoader::RegisterMetaPluginHandlerFunction(kMetaCrashType, &HandleMetaCrash), true);
  static_cast<void>(registered);
  ML::RegisterPluginModuleFactory(kelpcore::utility::Guid(GUID{0x4E, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}),
                                  XKT::InterfaceRef<ML::IPluginModuleFactory>(new FailingFactory()));
  const fs::path hungry = mPlugins / "Hungry.mvr";
  PlaceModule(hungry);
  gFailAllocation = true;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Start(), Block("There was not enough memory to load the plugin, so it cannot be used.\n"));
    const std::string block = FileBlock(Log(), "Hungry.mvr");
    EXPECT_NE(block.find("There was not enough memory to load the plugin.\n"), std::string::npos) << block;
    EXPECT_NE(block.find("Load from disk failed. This plugin cannot be used.\n"), std::string::npos) << block;
    EXPECT_TRUE(NormalDecided(start)) << Log();
  }
  gFailAllocation = false;
}

}  // namespace
}  // namespace loadingtest
