// "plugharbor list": the files a host's start finds, in its order, with what
// each list says, from the folders given or those of the host settings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <PlugHarbor/SDK/PluginKit.h>

#include "ElfImage.h"
#include <fstream>

#include "ToolRun.h"
#include "ToolSandbox.h"
#include "kelpcore/Text.h"

namespace {

namespace sdk = PlugHarbor::SDK;
using phtest::RunTool;

// The fixture takes its temporary folder and the helpers that fill it from the sandbox base, and
// adds a builder for modules whose property list is made in the test itself.
class ListCommand : public phtest::ToolSandbox {
 protected:
  // A module file holding only the given resource as its property list.
  template <size_t N>
  static std::vector<uint8_t> ListModule(const std::array<uint8_t, N>& list) {
    // The list becomes the content of a single ELF section, with no code beside it. N is deduced,
    // so lists of different lengths can be passed without naming their size.
    return phtest::BuildElfImage({.sections = {{".rsrc.PiPL", std::vector<uint8_t>(list.begin(), list.end())}}}).bytes;
  }
};

// The expected order is not alphabetical: in the root folder the ".mvrp" file comes before ".MVR"
// and ".dll", and a sub-folder's files follow those of its parent. The whole output is compared,
// so a file that should be left out fails the test if it appears.
TEST_F(ListCommand, ListsAFoldersModulesInScanOrder) {
  const std::filesystem::path root = Folder("Plugins");
  Place("Blur.tzx", root / "sub" / "Blur.tzx");
  // The translated file gets no line of its own in the output; it serves as a second source for
  // the names of the module beside it.
  Place("Blur.tzx.german", root / "sub" / "Blur.tzx.german");
  Place("Trap.mvr", root / "Trap.MVR");
  std::filesystem::copy_file(PLUGHARBOR_EXAMPLES_DIR "/Shapes.mvrp", root / "Zed.mvrp");
  Place("Plain.mvr", root / "Plain.dll");
  // A module that would list well, placed under a folder whose name starts with a dot: its absence
  // from the output shows that such folders are skipped.
  Place("Trap.mvr", root / ".cache" / "Hidden.mvr");
  // ".mvrx" merely begins with a known extension, so the whole extension has to match, not a
  // prefix of it.
  Place("Trap.mvr", root / "Trap.mvrx");

  // The folder is given with a trailing slash, yet the paths expected below hold a single "/"
  // after it.
  const phtest::ToolOutcome run = RunTool({"list", root.string() + "/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string r = root.string();
  // The fields are path, kind, name, match name and state, separated by tabs. A module without a
  // readable list shows "-" three times and its reason, and the exit status stays 0.
  EXPECT_EQ(run.out, r + "/Zed.mvrp\t-\t-\t-\tmeta-plug-in: its plug-ins appear only when its code runs "
                         "(plugharbor inspect --run-meta runs it)\n" +   // types in scan order,
                         r + "/Trap.MVR\tVFlt\tTrap\tMV.Trap\tok\n" +  // any case,
                         r + "/Plain.dll\t-\t-\t-\thas no property list\n" +
                         r + "/sub/Blur.tzx\teFKT\tBlur\tTZ.Blur\tok\n");  // then sub-folders

  // In German the effect's list comes from its translated file.
  const phtest::ToolOutcome german = RunTool({"list", "--language", "de_DE", r});
  // The display name alone is translated; the match name stays "TZ.Blur" in each language tested.
  EXPECT_TRUE(phtest::Holds(german.out, r + "/sub/Blur.tzx\teFKT\tWeichzeichnen\tTZ.Blur\tok\n")) << german.out;
}

// With no path given, the folders come from the host settings and the machine registry. Two runs
// differ in the application type alone, so the VST line must come and go with it.
TEST_F(ListCommand, DefaultFoldersAreTheHostsRootsThenTheVSTFolder) {
  const std::filesystem::path localized = Folder("Localized");
  const std::filesystem::path vst = Folder("VST");
  Host::SetSetting(Host::Setting::PluginsLocalizedDir, localized.string());
  Host::SetSetting(Host::Setting::ApplicationType, "4");  // takes VST plug-ins
  Place("Trap.mvr", localized / "Trap.mvr");
  Place("Plain.mvr", vst / "Plain.dll");
  Place("Trap.mvr", vst / "Skipped.mvr");  // the VST scan takes ".dll" only
  XKT::RegistryKey key;
  // Asserted rather than expected, because without this key the run below would miss the VST
  // folder for a reason that has nothing to do with the command.
  ASSERT_EQ(key.Create(XKT::kRegistryRoot_Machine, u"Software\\VST\\"), 0);
  ASSERT_EQ(key.SetStringValue(u"VSTPluginsPath", phtest::U16(vst)), 0);

  phtest::ToolOutcome run = RunTool({"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (localized / "Trap.mvr").string() + "\tVFlt\tTrap\tMV.Trap\tok\n" +
                         (vst / "Plain.dll").string() + "\t-\t-\t-\thas no property list\n");

  // The registry value stays in place, so the missing "Plain.dll" line in the next output is owed
  // to the type and not to an unset folder.
  Host::SetSetting(Host::Setting::ApplicationType, "1");  // takes none
  run = RunTool({"list"});
  EXPECT_EQ(run.out, (localized / "Trap.mvr").string() + "\tVFlt\tTrap\tMV.Trap\tok\n");
}

// Four arguments cover a missing path, a file, an empty folder and a folder with a module. The two
// bad ones set the exit status to 1 and are named on the error stream in argument order, while the
// other two are still listed.
TEST_F(ListCommand, ListsFilesGivenAndNamesPathsThatDoNotExist) {
  const std::filesystem::path root = Folder("Plugins");
  Place("Trap.mvr", root / "Trap.mvr");
  const std::string missing = (mDir.Path() / "missing").string();
  const std::string file = (root / "Trap.mvr").string();
  const std::string empty = Folder("Empty").string();
  const phtest::ToolOutcome run = RunTool({"list", missing, file, empty, root.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "plugharbor list: " + missing + ": no such file or folder\nplugharbor list: " + empty +
                         ": no module files in this folder\n");
  // The same module appears twice, once as the file given and once through its folder: arguments
  // are listed one by one and repeats are not merged.
  EXPECT_EQ(run.out, file + "\tVFlt\tTrap\tMV.Trap\tok\n" + file + "\tVFlt\tTrap\tMV.Trap\tok\n");

  const nlohmann::json files = nlohmann::json::parse(RunTool({"list", "--json", file}).out);
  // A file named directly has no folder it was found in, which is written as null. The key has to
  // be present all the same, since operator[] on a const JSON object requires an existing key.
  EXPECT_EQ(files[0]["folder"], nullptr);
  EXPECT_EQ(files[0]["matchName"], "MV.Trap");
}

// A list that reads but that the host cannot use as it stands is no "ok".
TEST_F(ListCommand, ShowsWhatIsWrongWithAListTheHostCannotUse) {
  const std::filesystem::path root = Folder("Plugins");
  // Without a kind property the kind reads as 0, which the text output shows as 0x00000000 in
  // place of a four-letter code.
  auto noKind = sdk::PiPLResource(sdk::Name("No kind"), sdk::MatchName("No kind"));
  auto cut = sdk::PiPLResource(sdk::Kind(sdk::kKindVideoFilter), sdk::Name("Cut"), sdk::MatchName("Cut"));
  // Overwrites the property count, at byte 6, after the list was built with three properties. The
  // count then says 9 while three entries follow, so reading stops at property 4, as the expected
  // warning states.
  cut[2 + 4] = 9;
  phtest::WriteBytes(root / "A.mvr", ListModule(noKind));
  phtest::WriteBytes(root / "B.mvr", ListModule(cut));
  const phtest::ToolOutcome run = RunTool({"list", root.string()});
  // Warnings leave the exit status at 0.
  EXPECT_EQ(run.status, 0);
  const std::string r = root.string();
  // The match name given as "Cut" is listed as "MV.Cut" for the video filter, while the list
  // without a kind keeps "No kind" unchanged.
  EXPECT_EQ(run.out, r + "/A.mvr\t0x00000000\tNo kind\tNo kind\twarning: the kind is 0: the list has no kind the "
                         "host knows it by\n" +
                         r + "/B.mvr\tVFlt\tCut\tMV.Cut\twarning: the list declares 9 properties but only 3 can be "
                         "read: property 4 runs past the end of the list, and the host never sees it or those after "
                         "it\n");
  const nlohmann::json files = nlohmann::json::parse(RunTool({"list", "--json", root.string()}).out);
  EXPECT_EQ(files[0]["warnings"].size(), 1u);
  // A list cut short still counts as read: "listReads" says that properties were obtained, and
  // "warnings" says what is wrong with them.
  EXPECT_EQ(files[1]["listReads"], true);
}

// The error text is compared whole, so the order of the places, the setting named for each and the
// reason it was passed over are all fixed here. The common folders are derived from the root above
// them and name no setting of their own.
TEST_F(ListCommand, AnEmptyRunNamesTheFoldersTheHostWouldUse) {
  phtest::ToolOutcome run = RunTool({"list"});
  // Finding nothing in the default folders is not a failure for "list", whereas a path given by
  // the user that does not exist gives 1.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  const std::string shared = mDir.Slash() + "AllUserPlugins/1.0/PlugHarbor Media Engine";
  const std::string user = mDir.Slash() + "UserPlugins/1.0/PlugHarbor Media Engine";
  EXPECT_EQ(run.err,
            "plugharbor list: no plug-in folder of the host is set or exists; the host would look in:\n"
            "  plugins.localized: not set (PLUGHARBOR_PLUGINS_LOCALIZED)\n"
            "  plugins.nonlocalized: not set (PLUGHARBOR_PLUGINS_NONLOCALIZED)\n"
            "  shared plug-in folder " + shared + ": does not exist (PLUGHARBOR_ALL_USER_PLUGINS_DIR)\n"
            "  shared common plug-in folder " + shared + "/plug-ins/common: does not exist\n"
            "  per-user plug-in folder " + user + ": does not exist (PLUGHARBOR_USER_PLUGINS_DIR)\n"
            "  per-user common plug-in folder " + user + "/plug-ins/common: does not exist\n"
            "  VST folder: skipped for application type 1 (PLUGHARBOR_APPLICATION_TYPE)\n");

  // A folder that exists but holds nothing, and a VST folder that is not set.
  const std::filesystem::path localized = Folder("Localized");
  // One existing folder is enough to change the heading from "is set or exists" to "hold no module
  // files".
  Host::SetSetting(Host::Setting::PluginsLocalizedDir, localized.string());
  Host::SetSetting(Host::Setting::ApplicationType, "4");
  run = RunTool({"list", "--json"});
  // Standard output remains a valid JSON document even when nothing is found; the explanation goes
  // to the error stream.
  EXPECT_EQ(run.out, "[]\n");
  EXPECT_TRUE(phtest::Holds(run.err, "plugharbor list: the host's plug-in folders hold no module files:\n"
                                     "  plugins.localized " + localized.string() + "/: holds no module files\n"))
      << run.err;
  EXPECT_TRUE(phtest::Holds(run.err, "  VST folder: not set (the machine registry's Software\\VST\\ VSTPluginsPath)\n"))
      << run.err;
}

TEST_F(ListCommand, JsonHasOneEntryPerFile) {
  const std::filesystem::path root = Folder("Plugins");
  Place("Blur.tzx", root / "Blur.tzx");
  Place("Plain.mvr", root / "Plain.mvr");
  const phtest::ToolOutcome run = RunTool({"list", "--json", root.string()});
  EXPECT_EQ(run.status, 0);
  const nlohmann::json files = nlohmann::json::parse(run.out);
  // Guards the indexing below, where a shorter array would have no second element.
  ASSERT_EQ(files.size(), 2u);
  // "loadable" and "listReads" are independent: this module passes the loader check but has no
  // list. The object is compared whole, so a key added to the output has to be added here too.
  EXPECT_EQ(files[0], (nlohmann::json{{"file", (root / "Plain.mvr").string()},
                                      {"folder", root.string()},
                                      {"listReads", false},
                                      {"loadable", true},
                                      {"error", "has no property list"}}));
  // The value is the four letters read as one big-endian number: 'e' 0x65, 'F' 0x46, 'K' 0x4B and
  // 'T' 0x54 give 0x65464B54, which is 1699105620.
  EXPECT_EQ(files[1]["kind"], (nlohmann::json{{"value", 1699105620}, {"code", "eFKT"}}));
  EXPECT_EQ(files[1]["matchName"], "TZ.Blur");
  EXPECT_EQ(files[1]["listReads"], true);
}

// A list that reads is not enough: a start checks the headers the dynamic
// loader maps, and so does the list.
TEST_F(ListCommand, NamesWhatAStartWouldRefuseBeforeOpening) {
  const std::filesystem::path root = Folder("Plugins");
  Place("Blur.tzx", root / "Blur.tzx");
  const std::filesystem::path object = root / "Object.tzx";
  std::filesystem::copy_file(root / "Blur.tzx", object);
  {
    // Opening for both reading and writing keeps the existing bytes, where writing alone would
    // empty the file. The enclosing block closes the stream, so the change is on disk before the
    // tool reads it.
    std::fstream file(object, std::ios::in | std::ios::out | std::ios::binary);
    // The field follows the 16 identification bytes of the ELF header and is two bytes long.
    // Writing 1 and then 0 stores the value 1 in little-endian order.
    file.seekp(16);  // e_type
    file.put(1).put(0);  // ET_REL
  }
  const phtest::ToolOutcome run = RunTool({"list", root.string()});
  EXPECT_EQ(run.status, 0);
  // The unchanged module serves as the control: both files carry the same list, so the different
  // state can come from the altered header alone.
  EXPECT_TRUE(phtest::Holds(run.out, (root / "Blur.tzx").string() + "\teFKT\tBlur\tTZ.Blur\tok\n")) << run.out;
  EXPECT_TRUE(phtest::Holds(run.out, (root / "Object.tzx").string() +
                                         "\teFKT\tBlur\tTZ.Blur\tnot loadable: not a shared object: a "
                                         "relocatable object (.o)\n"))
      << run.out;
}

}  // namespace
