// "plugharbor scan": the library's loading over a root or the host's
// folders, under the scan's own cache and log, with what it decided per file,
// progress from the status texts, and JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "ToolRun.h"
#include "ToolSandbox.h"

namespace {

using phtest::Holds;
using phtest::RunTool;

constexpr char kScanLoader[] = "loader {5C4E1A7B-2D3F-4E8A-9B6C-7D1E0F2A3B4C} (plugharbor scan)";

class ScanCommand : public phtest::ToolSandbox {
 protected:
  void SetUp() override {
    ToolSandbox::SetUp();
    mRoot = Folder("Plugins");
    Place("Blur.tzx", mRoot / "Blur.tzx");
    Place("Plain.mvr", mRoot / "sub" / "Plain.mvr");
    Place("Blur.tzx", mRoot / "Refused.tzx");
    std::ofstream(mRoot / "Blacklist.txt") << "Refused.tzx\n";
    std::ofstream(mRoot / "Broken.dll") << "not a library";
  }
  std::string Path(const std::string& relative) const { return (mRoot / relative).string(); }
  std::string LogPath(const std::string& prefix) const {
    return (mDir.Path() / "Documents" / (prefix + "Plugin Loading.log")).string();
  }
  static bool KeyExists(const char16_t* path) {
    XKT::RegistryKey key;
    return key.Open(XKT::kRegistryRoot_User, path, XKT::RegistryAccess::kRead) == 0;
  }

  std::filesystem::path mRoot;
};

// A name holding a line break is written escaped in the log; the scan still
// tells what happened to the file.
TEST_F(ScanCommand, FileNamedWithALineBreakIsReported) {
  const std::filesystem::path root = Folder("Odd");
  Place("Blur.tzx", root / "Line\nBreak.tzx");
  const phtest::ToolOutcome run = RunTool({"scan", root.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find((root / "Line\nBreak.tzx").string() + "\tfrom disk\t" + kScanLoader), std::string::npos)
      << run.out;
}

// Application type 1 tries a library that cannot be loaded again at every
// start; what the cache could restore, it restores.
TEST_F(ScanCommand, FirstScanLoadsFromDiskTheSecondFromTheCache) {
  const std::string expectedLog = "Log:\t" + LogPath("plugharbor-scan.") + "\n";
  const phtest::ToolOutcome first = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            Path("Broken.dll") + "\tnot loaded\tThe library could not be loaded.\n" +
                Path("Blur.tzx") + "\tfrom disk\t" + kScanLoader + "\n" +  //
                Path("Refused.tzx") + "\tblacklisted\n" +
                Path("sub/Plain.mvr") +
                "\tignored\tNo loaders recognized this plugin, so the plugin is set to Ignore.\n" + expectedLog);

  const phtest::ToolOutcome second = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            Path("Broken.dll") + "\tnot loaded\tThe library could not be loaded.\n" +
                Path("Blur.tzx") + "\tfrom the cache\t" + kScanLoader + "\n" +  //
                Path("Refused.tzx") + "\tblacklisted\n" +
                Path("sub/Plain.mvr") + "\tignored\tThe plugin is marked as Ignore, so it will not be loaded.\n" +
                expectedLog);
}

TEST_F(ScanCommand, NeverTouchesAHostsCacheOrLog) {
  ASSERT_EQ(RunTool({"scan", mRoot.string()}).status, 0);
  EXPECT_TRUE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\plugharbor-scan.PluginCache.32\\en_US\\Blur.tzx"));
  EXPECT_FALSE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\PluginCache.32"));
  EXPECT_TRUE(std::filesystem::exists(LogPath("plugharbor-scan.")));
  EXPECT_FALSE(std::filesystem::exists(LogPath("")));

  const phtest::ToolOutcome other = RunTool({"scan", "--prefix", "Mine ", mRoot.string()});
  EXPECT_TRUE(Holds(other.out, "Log:\t" + LogPath("Mine ") + "\n")) << other.out;
  EXPECT_TRUE(Holds(other.out, Path("Blur.tzx") + "\tfrom disk\t")) << "a cache of its own";
  EXPECT_TRUE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\Mine PluginCache.32\\en_US\\Blur.tzx"));

  // The headless host names its cache without the prefix: no scan as that host.
  Host::SetSetting(Host::Setting::ApplicationType, "5");
  Host::SetSetting(Host::Setting::Headless, "1");
  const phtest::ToolOutcome headless = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(headless.status, 2);
  EXPECT_EQ(headless.out, "");
  EXPECT_FALSE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\PluginCache.32"));
}

TEST_F(ScanCommand, WithoutRootsLoadsTheHostsFolders) {
  Host::SetSetting(Host::Setting::PluginsLocalizedDir, mRoot.string());
  const phtest::ToolOutcome run = RunTool({"scan", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["prefix"], "plugharbor-scan.");
  EXPECT_EQ(document["log"], LogPath("plugharbor-scan."));
  ASSERT_EQ(document["files"].size(), 4u);
  EXPECT_EQ(document["files"][1], (nlohmann::json{{"file", Path("Blur.tzx")},
                                                  {"outcome", "from disk"},
                                                  {"loaders", {std::string(kScanLoader).substr(7)}}}));
  EXPECT_EQ(document["files"][2]["outcome"], "blacklisted");
}

TEST_F(ScanCommand, ShowsProgressFromTheLoadersStatusTexts) {
  const phtest::ToolOutcome run = RunTool({"scan", "--progress", mRoot.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Holds(run.err, "[1/4] Loading Broken.dll\n[2/4] Loading Blur.tzx\n")) << run.err;
  EXPECT_FALSE(Holds(run.err, "Refused.tzx")) << "a blacklisted file is not loaded";
  EXPECT_FALSE(Holds(RunTool({"scan", mRoot.string()}).err, "[1/4]")) << "no terminal, no progress";
}

TEST_F(ScanCommand, ARootThatIsNoFolderScansNothing) {
  const std::string missing = (mDir.Path() / "missing").string();
  const phtest::ToolOutcome run = RunTool({"scan", missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "plugharbor scan: " + missing + ": no such folder\n");
  EXPECT_FALSE(std::filesystem::exists(LogPath("plugharbor-scan.")));
}

}  // namespace
