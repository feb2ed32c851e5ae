// "plugharbor scan": the library's prescan over a root, a file or the host's
// folders, under the scan's own cache and log, with what it decided per file
// as the library reported it, progress, and JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <regex>

#include "ToolRun.h"
#include "ToolSandbox.h"

namespace {

using phtest::Holds;
using phtest::RunTool;

// The last field of a loaded file in the text output. The JSON output holds the same text without
// the leading "loader ", so the test for it cuts off seven characters.
constexpr char kScanLoader[] = "loader {5C4E1A7B-2D3F-4E8A-9B6C-7D1E0F2A3B4C} (plugharbor scan)";

// The fixture prepares one plug-in folder whose four module files each end differently: loaded,
// ignored, blacklisted and not loadable. The tests compare what the scan says of them, in its own
// order.
class ScanCommand : public phtest::ToolSandbox {
 protected:
  void SetUp() override {
    // Has to come first, since Folder and Place work inside the sandbox that the base class sets
    // up.
    ToolSandbox::SetUp();
    mRoot = Folder("Plugins");
    Place("Blur.tzx", mRoot / "Blur.tzx");
    Place("Plain.mvr", mRoot / "sub" / "Plain.mvr");
    // A copy of the module that loads, so the blacklist entry alone can be the reason for its
    // different outcome.
    Place("Blur.tzx", mRoot / "Refused.tzx");
    std::ofstream(mRoot / "Blacklist.txt") << "Refused.tzx\n";
    // The extension makes it a candidate while the content is no ELF file, so it is reported as
    // not loaded instead of being passed over.
    std::ofstream(mRoot / "Broken.dll") << "not a library";
  }
  std::string Path(const std::string& relative) const { return (mRoot / relative).string(); }
  // An empty prefix gives the path of the host's own log, which lets a test check that the scan
  // left it alone.
  std::string LogPath(const std::string& prefix) const {
    return (mDir.Path() / "Documents" / (prefix + "Plugin Prescan.log")).string();
  }
  static bool KeyExists(const char16_t* path) {
    XKT::RegistryKey key;
    // Read access is enough to look for the key in the user store, and a failed open counts as
    // absent.
    return key.Open(XKT::kRegistryRoot_User, path, XKT::RegistryAccess::kRead) == 0;
  }

  std::filesystem::path mRoot;
};

// The per-file times vary from run to run; "#" stands for each.
std::string WithoutTimes(const std::string& text) {
  // Replaces a tab, digits, a point, exactly three digits and " ms", so "\t12.345 ms" becomes "\t#
  // ms". The "1 seconds" in a hang's reason does not match and stays as it is.
  return std::regex_replace(text, std::regex("\t[0-9]+\\.[0-9]{3} ms"), "\t# ms");
}

// Application type 1 tries a library that cannot be loaded again at every
// start; what the cache could restore, it restores.
TEST_F(ScanCommand, FirstScanLoadsFromDiskTheSecondFromTheCache) {
  const std::string expectedLog = "Log:\t" + LogPath("plugharbor-scan.") + "\n";
  // The first run starts with an empty cache. A file that is ignored, blacklisted or not loaded
  // does not fail a scan by default, so the status is 0.
  const phtest::ToolOutcome first = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(WithoutTimes(first.out),
            Path("Broken.dll") + "\tnot loaded\t# ms\tnot a module (not an ELF file)\n" +  //
                Path("Blur.tzx") + "\tfrom disk\t# ms\t" + kScanLoader + "\n" +           //
                Path("Refused.tzx") + "\tblacklisted\t# ms\ta blacklist names it\n" +      //
                Path("sub/Plain.mvr") + "\tignored\t# ms\tno loader recognised it\n" + expectedLog);

  const phtest::ToolOutcome second = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(second.status, 0) << second.err;
  // Compared with the first run, the text differs in one place: the module that loaded now comes
  // from the cache. The other outcomes are repeated with the same reasons.
  EXPECT_EQ(WithoutTimes(second.out),
            Path("Broken.dll") + "\tnot loaded\t# ms\tnot a module (not an ELF file)\n" +  //
                Path("Blur.tzx") + "\tfrom the cache\t# ms\t" + kScanLoader + "\n" +      //
                Path("Refused.tzx") + "\tblacklisted\t# ms\ta blacklist names it\n" +      //
                Path("sub/Plain.mvr") + "\tignored\t# ms\tno loader recognised it\n" + expectedLog);
  // The same files in the same state give 1 under --strict.
  EXPECT_EQ(RunTool({"scan", "--strict", mRoot.string()}).status, 1) << "ignored and not loaded fail it";
}

// The prefix goes in front of both the cache key and the log name. Each check of a prefixed name
// is paired with one of the bare name a host would use, which must not exist.
TEST_F(ScanCommand, NeverTouchesAHostsCacheOrLog) {
  ASSERT_EQ(RunTool({"scan", mRoot.string()}).status, 0);
  EXPECT_TRUE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\plugharbor-scan.PluginCache.32\\en_US\\Blur.tzx"));
  EXPECT_FALSE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\PluginCache.32"));
  EXPECT_TRUE(std::filesystem::exists(LogPath("plugharbor-scan.")));
  EXPECT_FALSE(std::filesystem::exists(LogPath("")));

  const phtest::ToolOutcome other = RunTool({"scan", "--prefix", "Mine ", mRoot.string()});
  EXPECT_TRUE(Holds(other.out, "Log:\t" + LogPath("Mine ") + "\n")) << other.out;
  // The first scan has already cached this module under the default prefix, so loading from disk
  // again shows that the two caches are separate.
  EXPECT_TRUE(Holds(other.out, Path("Blur.tzx") + "\tfrom disk\t")) << "a cache of its own";
  EXPECT_TRUE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\Mine PluginCache.32\\en_US\\Blur.tzx"));

  // The headless host names its cache without the prefix: no scan as that host.
  Host::SetSetting(Host::Setting::ApplicationType, "5");
  // Together with application type 5 this makes the tool refuse with status 2 before it scans, so
  // no output appears and the bare cache key is still missing afterwards.
  Host::SetSetting(Host::Setting::Headless, "1");
  const phtest::ToolOutcome headless = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(headless.status, 2);
  EXPECT_EQ(headless.out, "");
  EXPECT_FALSE(KeyExists(u"Software\\PlugHarbor\\MediaEngine\\PluginCache.32"));
}

TEST_F(ScanCommand, WithoutRootsScansTheHostsFolders) {
  // The prepared folder becomes the host's own, so a run without arguments must find the same four
  // files.
  Host::SetSetting(Host::Setting::PluginsLocalizedDir, mRoot.string());
  const phtest::ToolOutcome run = RunTool({"scan", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["prefix"], "plugharbor-scan.");
  EXPECT_EQ(document["log"], LogPath("plugharbor-scan."));
  // Stops the test before the indexes below if the count is wrong. The files keep the scan order,
  // with "Broken.dll" first and "Blur.tzx" second.
  ASSERT_EQ(document["files"].size(), 4u);
  nlohmann::json& blur = document["files"][1];
  EXPECT_TRUE(blur["milliseconds"].is_number());
  // The time varies between runs, so its type is checked first and the key is then removed to let
  // the rest be compared as a whole.
  blur.erase("milliseconds");
  // The inner braces make an array with one element, since "loaders" is a list even when a single
  // loader took the file.
  EXPECT_EQ(blur, (nlohmann::json{{"file", Path("Blur.tzx")},
                                  {"outcome", "from disk"},
                                  {"loaders", {std::string(kScanLoader).substr(7)}}}));
  EXPECT_EQ(document["files"][2]["outcome"], "blacklisted");
}

TEST_F(ScanCommand, WithoutAnyFolderSaysWhichTheHostWouldUse) {
  // Both plug-in roots point to a folder that is never created, which leaves the scan without a
  // place to look.
  Host::SetSetting(Host::Setting::AllUserPluginsDir, (mDir.Path() / "none").string());
  Host::SetSetting(Host::Setting::UserPluginsDir, (mDir.Path() / "none").string());
  const phtest::ToolOutcome run = RunTool({"scan"});
  // Unlike "list", which ends with 0 when it finds no folder, a scan that had nothing to scan
  // fails.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Holds(run.err, "plugharbor scan: no plug-in folder of the host is set or exists; the host would "
                             "look in:\n  plugins.localized: not set"))
      << run.err;
  EXPECT_TRUE(Holds(run.err, "skipped for application type 1")) << run.err;
}

TEST_F(ScanCommand, ShowsProgressAsEachFileIsDecided) {
  const phtest::ToolOutcome run = RunTool({"scan", "--progress", mRoot.string()});
  EXPECT_EQ(run.status, 0);
  // The blacklisted file can be decided without loading it and comes first. For the loaded file
  // only the total is checked, because its place in the count is left open.
  EXPECT_TRUE(Holds(run.err, "[1/4] blacklisted Refused.tzx\n")) << run.err;
  EXPECT_TRUE(Holds(run.err, "/4] from disk Blur.tzx\n")) << run.err;
  EXPECT_FALSE(Holds(RunTool({"scan", mRoot.string()}).err, "[1/4]")) << "no terminal, no progress";
}

// Plug-ins that fault or hang in their constructor cost only their worker:
// the scan reports them in the same run, with the other files.
TEST_F(ScanCommand, ReportsCrashesAndHangsInTheSameRun) {
  // The three files are copies of one library and differ in name alone, so the fixture library
  // chooses its behaviour by the name it is loaded under.
  const std::filesystem::path root = Folder("Bad");
  for (const char* name : {"Good.mvr", "Segv.mvr", "Hang.mvr"})
    std::filesystem::copy_file(phtest::FixtureDir() + "/prescan_misbehaving.so", root / name);
  // With two workers and a limit of one second, the hanging file holds up one worker for that long
  // and then is given up.
  const phtest::ToolOutcome run = RunTool({"scan", "--jobs", "2", "--timeout", "1", root.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string out = WithoutTimes(run.out);
  // The good plug-in must be reported as loaded although the other two failed in the same run.
  EXPECT_TRUE(Holds(out, (root / "Good.mvr").string() + "\tfrom disk\t# ms\t" + kScanLoader + "\n")) << out;
  // Under a sanitizer a fault ends the process through the sanitizer's
  // report, with a signal or an exit status of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string faultEnd = "with ";
#else
  // Signal 11 is the segmentation fault on Linux.
  const std::string faultEnd = "with signal 11";
#endif
  EXPECT_TRUE(Holds(out, (root / "Segv.mvr").string() +
                             "\tcrashed\t# ms\tit ended the prescan worker that was loading it " + faultEnd))
      << out;
  EXPECT_TRUE(Holds(out, (root / "Hang.mvr").string() + "\thung\t# ms\tit did not finish loading within 1 seconds\n"))
      << out;

  // The first scan marked both bad files to be ignored, so the second does not load them again and
  // ends with 0.
  const phtest::ToolOutcome cached = RunTool({"scan", "--json", root.string()});
  EXPECT_EQ(cached.status, 0) << "a file set to Ignore is no failure";
  const nlohmann::json document = nlohmann::json::parse(cached.out);
  // The files are sorted by name, which puts "Hang.mvr" second, between "Good.mvr" and "Segv.mvr".
  EXPECT_EQ(document["files"][1]["outcome"], "ignored");
  // The reason was kept with the mark and is reported again as it was first written.
  EXPECT_EQ(document["files"][1]["reason"], "it did not finish loading within 1 seconds");
}

// A meta-plug-in's plug-ins appear only when its code runs: the scan shows
// what the loader's run of it described.
TEST_F(ScanCommand, ListsThePlugInsAMetaPlugInDescribed) {
  const std::string shapes = std::string(PLUGHARBOR_EXAMPLES_DIR) + "/Shapes.mvrp";
  const phtest::ToolOutcome run = RunTool({"scan", shapes});
  EXPECT_EQ(run.status, 0) << run.err;
  // The match stops at the tab after the second plug-in, as more fields follow; the third is
  // checked through the JSON output.
  EXPECT_TRUE(Holds(WithoutTimes(run.out), shapes + "\tfrom disk\t# ms\tplug-in 0 Gnrt Circle / Example Shapes Circle\t"
                                           "plug-in 1 Gnrt Square / Example Shapes Square\t"))
      << run.out;
  const nlohmann::json document = nlohmann::json::parse(RunTool({"scan", "--json", shapes}).out);
  const nlohmann::json& plugins = document["files"][0]["metaPlugins"];
  ASSERT_EQ(plugins.size(), 3u) << document.dump();
  // The numeric kind is taken from the result itself, so the comparison fixes the code "Trns" and
  // the names but leaves the number open.
  EXPECT_EQ(plugins[2], (nlohmann::json{{"index", 2},
                                        {"kind", {{"value", plugins[2]["kind"]["value"]}, {"code", "Trns"}}},
                                        {"name", "Iris"},
                                        {"matchName", "Example Shapes Iris"}}));
}

TEST_F(ScanCommand, AFileIsScannedAloneAndItsNameAsItIs) {
  // A line break in a file name would split a line of the text output, so the name is shown there
  // with a backslash and "n". The JSON output holds the real name.
  const std::filesystem::path odd = mRoot / "Line\nBreak.tzx";
  Place("Blur.tzx", odd);
  const phtest::ToolOutcome one = RunTool({"scan", odd.string()});
  EXPECT_EQ(one.status, 0) << one.err;
  // The folder holds other modules too, but a file given as the root yields its own line and the
  // log line, nothing else.
  EXPECT_EQ(WithoutTimes(one.out), Path("Line\\nBreak.tzx") + "\tfrom disk\t# ms\t" + kScanLoader + "\nLog:\t" +
                                       LogPath("plugharbor-scan.") + "\n");
  const nlohmann::json document = nlohmann::json::parse(RunTool({"scan", "--json", odd.string()}).out);
  ASSERT_EQ(document["files"].size(), 1u);
  EXPECT_EQ(document["files"][0]["file"], odd.string());
  // The text run just before has cached the module, so the second scan of the same file restores
  // it.
  EXPECT_EQ(document["files"][0]["outcome"], "from the cache");

  const phtest::ToolOutcome slowest = RunTool({"scan", "--slowest", "1", mRoot.string()});
  // Two line ends: one for the slowest file and one for the log line, which the limit does not
  // count.
  EXPECT_EQ(std::count(slowest.out.begin(), slowest.out.end(), '\n'), 2) << slowest.out;
  EXPECT_EQ(RunTool({"scan", "--jobs", "-1", mRoot.string()}).status, 2);
}

// What a scan learns is worth nothing when it cannot be kept: a store or a
// log that cannot be written fails the scan, whatever the files did.
TEST_F(ScanCommand, AStoreOrLogThatCannotBeWrittenFailsTheScan) {
  // A plain file is used as a parent folder. Nothing can be created below it even by a user whom
  // permissions do not stop, which makes the failure certain.
  const std::filesystem::path file = mDir.Path() / "a-file";
  std::ofstream(file) << "not a folder";
  Host::SetSetting(Host::Setting::DocumentsDir, (file / "Documents").string() + "/");
  const phtest::ToolOutcome noLog = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(noLog.status, 1);
  EXPECT_TRUE(Holds(noLog.err, "plugharbor scan: the log could not be written")) << noLog.err;
  EXPECT_TRUE(Holds(noLog.out, Path("Blur.tzx") + "\tfrom disk\t")) << "the files are still reported";

  // Gives the log a usable place again, so the second failure has the store as its only cause.
  Host::SetSetting(Host::Setting::DocumentsDir, (mDir.Path() / "Documents").string() + "/");
  Host::SetSetting(Host::Setting::UserRegistryStore, (file / "user.sqlite").string());
  // Closes the stores already open; otherwise the scan could go on using them and the new path
  // would have no effect.
  XKT::ResetRegistryStores();
  const phtest::ToolOutcome noStore = RunTool({"scan", mRoot.string()});
  EXPECT_EQ(noStore.status, 1);
  EXPECT_TRUE(Holds(noStore.err, "plugharbor scan: the plug-in cache could not be written")) << noStore.err;
  // Drops the stores once more, so nothing opened under the unusable path is kept after the test.
  XKT::ResetRegistryStores();
}

// The root is checked before the scan begins, so a missing one gives a message and status 1 and
// not even a log file is created.
TEST_F(ScanCommand, ARootThatIsNoFolderScansNothing) {
  const std::string missing = (mDir.Path() / "missing").string();
  const phtest::ToolOutcome run = RunTool({"scan", missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "plugharbor scan: " + missing + ": no such folder\n");
  EXPECT_FALSE(std::filesystem::exists(LogPath("plugharbor-scan.")));
}

}  // namespace
