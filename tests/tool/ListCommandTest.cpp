// "plugharbor list": the files a host's start finds, in its order, with what
// each list says, from the folders given or those of the host settings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRun.h"
#include "ToolSandbox.h"
#include "kelpcore/Text.h"

namespace {

using phtest::RunTool;

// Adds nothing to the sandbox; it only gives this suite its name.
class ListCommand : public phtest::ToolSandbox {};

TEST_F(ListCommand, ListsAFoldersModulesInScanOrder) {
  const std::filesystem::path root = Folder("Plugins");
  Place("Blur.tzx", root / "sub" / "Blur.tzx");
  Place("Blur.tzx.german", root / "sub" / "Blur.tzx.german");
  Place("Trap.mvr", root / "Trap.MVR");
  Place("Trap.mvr", root / "Zed.mvrp");
  Place("Plain.mvr", root / "Plain.dll");
  // This and the ".mvrx" file below are copies of a good module, so only the hidden folder and the
  // unknown ending can keep them out of the list.
  Place("Trap.mvr", root / ".cache" / "Hidden.mvr");
  Place("Trap.mvr", root / "Trap.mvrx");

  // The slash at the end must not turn into a double slash in the printed paths.
  const phtest::ToolOutcome run = RunTool({"list", root.string() + "/"});
  // Plain.dll has no property list, but here that is a finding in its row and not a failure as it
  // is for "inspect".
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string r = root.string();
  EXPECT_EQ(run.out, r + "/Zed.mvrp\tVFlt\tTrap\tMV.Trap\tok\n" +   // types in scan order,
                         r + "/Trap.MVR\tVFlt\tTrap\tMV.Trap\tok\n" +  // any case,
                         r + "/Plain.dll\t-\t-\t-\thas no property list\n" +
                         r + "/sub/Blur.tzx\teFKT\tBlur\tTZ.Blur\tok\n");  // then sub-folders

  // In German the effect's list comes from its translated file.
  const phtest::ToolOutcome german = RunTool({"list", "--language", "de_DE", r});
  // Only the name is translated; the match name stays the same in every language tested.
  EXPECT_TRUE(phtest::Holds(german.out, r + "/sub/Blur.tzx\teFKT\tWeichzeichnen\tTZ.Blur\tok\n")) << german.out;
}

TEST_F(ListCommand, DefaultFoldersAreTheHostsRootsThenTheVSTFolder) {
  const std::filesystem::path localized = Folder("Localized");
  const std::filesystem::path vst = Folder("VST");
  Host::SetSetting(Host::Setting::PluginsLocalizedDir, localized.string());
  Host::SetSetting(Host::Setting::ApplicationType, "4");  // takes VST plug-ins
  Place("Trap.mvr", localized / "Trap.mvr");
  Place("Plain.mvr", vst / "Plain.dll");
  Place("Trap.mvr", vst / "Skipped.mvr");  // the VST scan takes ".dll" only
  XKT::RegistryKey key;
  // The VST folder comes from this machine-wide registry value, not from a host setting.
  ASSERT_EQ(key.Create(XKT::kRegistryRoot_Machine, u"Software\\VST\\"), 0);
  ASSERT_EQ(key.SetStringValue(u"VSTPluginsPath", phtest::U16(vst)), 0);

  phtest::ToolOutcome run = RunTool({"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (localized / "Trap.mvr").string() + "\tVFlt\tTrap\tMV.Trap\tok\n" +
                         (vst / "Plain.dll").string() + "\t-\t-\t-\thas no property list\n");

  // The VST folder and its registry value are still there, so the application type alone makes
  // Plain.dll disappear from the list.
  Host::SetSetting(Host::Setting::ApplicationType, "1");  // takes none
  run = RunTool({"list"});
  EXPECT_EQ(run.out, (localized / "Trap.mvr").string() + "\tVFlt\tTrap\tMV.Trap\tok\n");
}

TEST_F(ListCommand, NamesFoldersItCannotListAndGoesOn) {
  const std::filesystem::path root = Folder("Plugins");
  Place("Trap.mvr", root / "Trap.mvr");
  const std::string missing = (mDir.Path() / "missing").string();
  // An existing file given as a folder gets the same message as a missing one, though the scan of
  // its parent folder lists it.
  const std::string file = (root / "Trap.mvr").string();
  const phtest::ToolOutcome run = RunTool({"list", missing, file, root.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "plugharbor list: " + missing + ": no such folder\nplugharbor list: " + file +
                         ": no such folder\n");
  EXPECT_EQ(run.out, file + "\tVFlt\tTrap\tMV.Trap\tok\n");
}

TEST_F(ListCommand, JsonHasOneEntryPerFile) {
  const std::filesystem::path root = Folder("Plugins");
  Place("Blur.tzx", root / "Blur.tzx");
  Place("Plain.mvr", root / "Plain.mvr");
  const phtest::ToolOutcome run = RunTool({"list", "--json", root.string()});
  EXPECT_EQ(run.status, 0);
  const nlohmann::json files = nlohmann::json::parse(run.out);
  ASSERT_EQ(files.size(), 2u);
  // Plain.mvr comes before Blur.tzx because files are ordered by type first, not by name. Without
  // a readable list the entry has an error instead of a kind and names, and the status is still 0.
  EXPECT_EQ(files[0], (nlohmann::json{{"file", (root / "Plain.mvr").string()},
                                      {"folder", root.string()},
                                      {"listReads", false},
                                      {"error", "has no property list"}}));
  EXPECT_EQ(files[1]["kind"], (nlohmann::json{{"value", 1699105620}, {"code", "eFKT"}}));
  EXPECT_EQ(files[1]["matchName"], "TZ.Blur");
  // Tells a reader of the JSON whether the fields of the list are present.
  EXPECT_EQ(files[1]["listReads"], true);
}

}  // namespace
