// The search roots of LoadAllPlugins, their order and tests, the cache
// version across roots, and the VST folder.
#include <sstream>

#include "Host/Settings.h"
#include "LoadingHarness.h"
#include "PlugHarbor/PluginLoading.h"
#include "kelpcore/Text.h"

namespace loadingtest {
namespace {

using Host::Setting;
using Names = std::vector<std::string>;

// Collects the text after the marker from each line that starts with it, in log order. Repeats are
// kept, so a root that is loaded twice shows up twice in the comparison.
Names RootLines(const std::string& log) {
  Names roots;
  std::istringstream lines(log);
  const std::string marker = "Loading from root path: ";
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(marker)) roots.push_back(line.substr(marker.size()));
  return roots;
}

class RootsTest : public LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    Host::SetSetting(Setting::ProductName, "Prod");
    Host::SetSetting(Setting::ProductVersionName, "1.0");
  }
  void TearDown() override {
    // The product name and version come from SetUp, the two folder settings from individual tests.
    // All four are cleared here so that a later test does not inherit their roots.
    for (Setting setting : {Setting::ProductName, Setting::ProductVersionName, Setting::AllUserPluginsDir,
                            Setting::UserPluginsDir})
      Host::ClearSetting(setting);
    LoadingTest::TearDown();
  }
  // Names `folder` as the machine registry's VST folder.
  static void SetVSTFolder(const std::string& folder) {
    XKT::RegistryKey key;
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_TRUE(XKT::RegistrySucceeded(key.Create(XKT::kRegistryRoot_Machine, u"Software\\VST")));
    ASSERT_EQ(key.SetStringValue(u"VSTPluginsPath", kelpcore::utility::UTF8to16(folder)), 0);
  }
  // Builds the path text without creating anything, unlike Folder, so a test can name a root that
  // is not on disk.
  std::string Path(const std::string& relative) const { return (mDir.Path() / relative).string(); }
};

TEST_F(RootsTest, RootsLoadInOrderAndOnlyWhenTheyExist) {
  Host::SetSetting(Setting::PluginsNonLocalizedDir, Folder("NonLocalized").string());
  // The setting names a parent folder. Version and product are appended to it, so "Shared" leads
  // to the root "Shared/1.0/Prod", and "plug-ins/common" below that is a root of its own.
  Host::SetSetting(Setting::AllUserPluginsDir, Path("Shared"));
  Host::SetSetting(Setting::UserPluginsDir, Path("User"));
  Folder("Shared/1.0/Prod/plug-ins/common");
  Folder("User/1.0/Prod");  // no common folder for this user

  EXPECT_EQ(ML::PlugHarbor::LoadAllPlugins({}), 0);
  EXPECT_EQ(RootLines(Log()), (Names{mPlugins.string(), Path("NonLocalized"), Path("Shared/1.0/Prod"),
                                     Path("Shared/1.0/Prod/plug-ins/common"), Path("User/1.0/Prod")}));
}

TEST_F(RootsTest, SameFoldersAreLoadedOnceButCommonFoldersAreNotCompared) {
  Host::SetSetting(Setting::PluginsNonLocalizedDir, mPlugins.string() + "/");  // registered the same
  Host::SetSetting(Setting::AllUserPluginsDir, Path("Shared"));
  // Differs from the all-users folder by the trailing slash alone. Its product folder therefore
  // counts as already loaded, while its common folder is loaded again, which gives the repeated
  // last line below.
  Host::SetSetting(Setting::UserPluginsDir, Path("Shared") + "/");
  Folder("Shared/1.0/Prod/plug-ins/common");

  // The first argument also selects the log, which is why it is read back with Log("Edit").
  ML::PlugHarbor::LoadAllPlugins(u"Edit", {}, {});
  EXPECT_EQ(RootLines(Log("Edit")),
            (Names{mPlugins.string(), Path("Shared/1.0/Prod"), Path("Shared/1.0/Prod/plug-ins/common"),
                   Path("Shared/1.0/Prod/plug-ins/common")}));
}

TEST_F(RootsTest, CacheWithoutVersionIsClearedBeforeTheFirstTwoRoots) {
  Host::SetSetting(Setting::PluginsNonLocalizedDir, Folder("NonLocalized").string());
  Host::SetSetting(Setting::AllUserPluginsDir, Path("Shared"));
  PlaceText(mPlugins / "First.mvr", "not a module");
  PlaceText(mDir.Path() / "NonLocalized" / "Second.mvr", "not a module");
  PlaceText(mDir.Path() / "Shared/1.0/Prod/Third.mvr", "not a module");
  XKT::RegistryKey base;  // a base key, so that clearing has something to do
  ASSERT_TRUE(XKT::RegistrySucceeded(base.Create(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey())));

  ML::PlugHarbor::LoadAllPlugins({});
  std::istringstream lines(Log());
  Names rootsAndClears;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Loading from root") || line.starts_with("Clearing")) rootsAndClears.push_back(line);
  // The clear comes after a root's own line and before its files are handled. The second clear
  // thus wipes what the first root stored, and since the third root clears nothing, the entries of
  // the second and third survive, as the key checks below confirm.
  EXPECT_EQ(rootsAndClears,
            (Names{"Loading from root path: " + mPlugins.string(), "Clearing the plugin cache from the registry",
                   "Loading from root path: " + Path("NonLocalized"), "Clearing the plugin cache from the registry",
                   "Loading from root path: " + Path("Shared/1.0/Prod")}));
  XKT::RegistryKey key;
  EXPECT_FALSE(OpenFileKey(u"First.mvr", key));
  EXPECT_TRUE(OpenFileKey(u"Second.mvr", key));
  EXPECT_TRUE(OpenFileKey(u"Third.mvr", key));
}

struct VSTCase {
  const char* applicationType;
  bool scanned;
};

TEST_F(RootsTest, VSTFolderIsScannedLastUnlessTheApplicationTypeExcludesIt) {
  SetVSTFolder(Folder("VST").string());
  // The setting is text, so the cases hold strings. "1" and "10" are both listed because each must
  // be matched as a whole value.
  const VSTCase cases[] = {{"1", false}, {"3", false}, {"7", false}, {"8", false}, {"9", false},
                           {"10", false}, {"4", true},  {"5", true},  {"2", true}};
  for (const VSTCase& c : cases) {
    Host::SetSetting(Setting::ApplicationType, c.applicationType);
    ML::PlugHarbor::LoadAllPlugins({});
    const std::string log = Log();
    const size_t vst = log.find("Loading VST plugins...\n\n");
    EXPECT_EQ(vst != std::string::npos, c.scanned) << c.applicationType;
    if (vst != std::string::npos) {
      // find gives the first root line. Had no root been logged it would return npos, the largest
      // size_t, and the comparison would fail.
      EXPECT_GT(vst, log.find("Loading from root path: ")) << c.applicationType;
    }
  }
}

TEST_F(RootsTest, VSTScanTakesDllFilesAsTheRegistryNamesTheFolder) {
  Host::SetSetting(Setting::ApplicationType, "4");
  const std::filesystem::path vst = Folder("VST");
  // Empty files cannot be loaded, but the attempt is still logged, and that is what the test
  // reads. "Deep.DLL" checks that the extension matches in either case, "Other.mvr" that other
  // types are passed over.
  for (const char* name : {"Synth.dll", "Blocked.dll", "sub/Deep.DLL", "Other.mvr"}) PlaceText(vst / name, "");
  ML::AddPluginsToBlacklist({u"Blocked.dll"});  // not applied to the VST folder
  SetVSTFolder(vst.string() + "/");

  std::vector<UTF16String> notLoaded;
  ML::PlugHarbor::LoadAllPlugins(notLoaded, u"", {}, {});
  const std::string log = Log();
  // The registry value keeps its trailing slash and the scan adds another, so a folder "/x/VST/"
  // is logged as "/x/VST//Blocked.dll".
  const std::string folder = vst.string() + "/";
  EXPECT_NE(log.find("Loading VST plugins...\n\n"
                     "Scanning for the following file types: *.dll\n\n"
                     "Scanning " + folder + " and sub-directories\n"
                     "Loading " + folder + "/Blocked.dll\n"),
            std::string::npos)
      << log;
  // The folder's own files come first, sorted by name, then those of the sub-folder.
  EXPECT_EQ(LoadedFileNames(log), (Names{"Blocked.dll", "Synth.dll", "Deep.DLL"}));
  // An unloadable ".DLL" is reported; ".dll" files never are.
  EXPECT_EQ(notLoaded, (std::vector<UTF16String>{kelpcore::utility::UTF8to16(folder + "/sub/Deep.DLL")}));

  // With a list of names given, the VST folder is filtered by it: of the three matching files just
  // "Synth.dll" is tried.
  ML::PlugHarbor::LoadAllPlugins({u"Synth.dll"});
  EXPECT_EQ(LoadedFileNames(Log()), (Names{"Synth.dll"}));
}

TEST_F(RootsTest, NoVSTValueMeansNoVSTLines) {
  // Type "4" permits the scan, so the silence in both halves comes from the registry value. The
  // missing value has to be tested first, because SetVSTFolder creates it.
  Host::SetSetting(Setting::ApplicationType, "4");
  ML::PlugHarbor::LoadAllPlugins({});
  EXPECT_EQ(Log().find("VST"), std::string::npos);
  SetVSTFolder("");
  ML::PlugHarbor::LoadAllPlugins({});
  EXPECT_EQ(Log().find("VST"), std::string::npos);
}

}  // namespace
}  // namespace loadingtest
