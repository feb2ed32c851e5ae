// The prescan finds the files a start would load, in the same order, with
// the same filters, and leaves the process-wide lists as they were: a
// blacklist read by the prescan must not change what the start loads.
#include <filesystem>
#include <fstream>

#include "Host/Settings.h"
#include "LoadingHarness.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginOutcomes.h"
#include "PluginBlacklist.h"
#include "kelpcore/Text.h"

namespace prescantest {
namespace {

namespace fs = std::filesystem;
using ML::PlugHarbor::PluginFileOutcomeName;
using ML::PlugHarbor::PluginFileReport;

// Collects one line per observed file in mSeen, in the order of the reports, so that a test can
// compare outcomes and order at once.
class PrescanListsTest : public loadingtest::LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    // With no workers the files are decided in this process.
    Host::SetSetting(Host::Setting::PrescanWorkers, "0");
    ML::PlugHarbor::SetPluginFileObserver([this](const PluginFileReport& report) {
      const std::string path = kelpcore::utility::UTF16to8(report.path);
      // Paths are taken relative to the test's folder, giving lines such as "P ignored
      // Plugins/A.mvr" that tell equal file names in the two roots apart.
      mSeen.push_back(std::string(report.prescan ? "P " : "L ") + PluginFileOutcomeName(report.outcome) + " " +
                      fs::relative(path, mDir.Path()).string());
    });
  }
  void TearDown() override {
    // The observer captures this fixture, so it must be gone before the fixture is.
    ML::PlugHarbor::SetPluginFileObserver({});
    Host::ClearSetting(Host::Setting::PrescanWorkers);
    LoadingTest::TearDown();
  }
  std::vector<std::string> mSeen;
};

// X.mvr lies in both roots but is blacklisted only in the second, which shows where a blacklist
// begins to count. Last.mvr is passed by name to the prescan and comes after X.mvr, though its
// name sorts before it, yet still ahead of the second root's B.mvr.
TEST_F(PrescanListsTest, SameFilesAsTheStartAndNoListChanged) {
  const fs::path second = Folder("Second");
  Host::SetSetting(Host::Setting::PluginsNonLocalizedDir, second.string());
  PlaceModule(mPlugins / "A.mvr");
  PlaceModule(mPlugins / "Last.mvr");
  PlaceModule(mPlugins / "X.mvr");
  PlaceModule(second / "X.mvr");
  PlaceModule(second / "B.mvr");
  std::ofstream(second / "Blacklist.txt") << "X.mvr\n";

  ASSERT_EQ(ML::PlugHarbor::PrescanPlugins(u"", {u"Last.mvr"}, {}), 0);
  EXPECT_TRUE(ML::PluginBlacklist().empty()) << "the prescan's blacklist is its own";
  // Second/X.mvr comes first because it is reported during the scan, before any file is decided.
  EXPECT_EQ(mSeen, (std::vector<std::string>{"P blacklisted Second/X.mvr", "P ignored Plugins/A.mvr",
                                             "P ignored Plugins/X.mvr", "P ignored Plugins/Last.mvr",
                                             "P ignored Second/B.mvr"}))
      << "no loader is registered here, and a blacklist counts from its own root on; the blacklisted are told "
         "of while the roots are scanned";
  const std::string log = ReadText(mDir.Path() / "Documents" / "Plugin Prescan.log");
  const std::string clearing = "Clearing the plugin cache from the registry";
  ASSERT_NE(log.find(clearing), std::string::npos) << log;
  // The search resumes one character past the first hit, so finding nothing proves that the line
  // occurs exactly once.
  EXPECT_EQ(log.find(clearing, log.find(clearing) + 1), std::string::npos)
      << "the version the first root leaves keeps the second from clearing the cache again";
}

}  // namespace
}  // namespace prescantest
