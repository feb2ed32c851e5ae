// The per-file decision: every row of the cache table, the disk load with
// its probing and cache values, the restore from the cache, the headless
// host, and the status text.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "Host/Settings.h"
#include "LifecycleSteps.h"
#include "LoadPluginFile.h"
#include "LoadingHarness.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "ScriptedFactory.h"
#include "XKT/Messaging.h"
#include "kelpcore/Guid.h"
#include "kelpcore/Text.h"
#include "kelpcore/Threads.h"

namespace loadingtest {
namespace {

using Host::Setting;
using Names = std::vector<std::string>;

// Whole log blocks and stored values are compared with this text, so it must match, character for
// character, the form in which the loader writes the GUID of a factory registered with
// TestGuid(1).
const std::string kGuid1 = "{00000001-0000-0000-0000-000000000000}";
const std::string kGuid2 = "{00000002-0000-0000-0000-000000000000}";

// On Linux each line of the process's memory map ends with the path of the file behind it. The
// space put before the path makes the match start at the beginning of that column, so a longer
// path that merely ends the same way does not count.
bool IsMapped(const std::filesystem::path& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.ends_with(" " + path.string())) return true;
  return false;
}

// Each test starts with a current, empty cache.
class DecisionTest : public LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    WriteCacheVersion();
  }
  // Runs a full load over the folders named in the settings and returns the files reported as not
  // loaded. Tests that call LoadPlugins or LoadPluginFile directly reset the log themselves first;
  // those that come through here do not.
  std::vector<UTF16String> LoadRoot() {
    std::vector<UTF16String> notLoaded;
    ML::PlugHarbor::LoadAllPlugins(notLoaded, u"", {}, {});
    return notLoaded;
  }
  // Builds the complete expected block, so a comparison also fails on an extra or missing line.
  // Each entry in the lines brings its own newline, and the one added here makes the empty line
  // that ends a block: "x\n" becomes the path line, "x" and an empty line. It fits only files
  // directly in mPlugins.
  std::string Block(const std::string& fileName, const std::string& lines) const {
    return "Loading " + (mPlugins / fileName).string() + "\n" + lines + "\n";
  }
  // The file key's "Path", or "(none)".
  static std::string PathValue(const std::u16string& fileName) {
    XKT::RegistryKey fileKey;
    UTF16String value;
    if (!OpenFileKey(fileName, fileKey) || fileKey.GetStringValue(u"Path", value) != 0) return "(none)";
    return kelpcore::utility::UTF16to8(value);
  }
  // Opens the file's key, then the sub key relative to it, then reads the value, stopping at the
  // first step that fails. "(none)" therefore stands for a missing key, sub key or value alike.
  static std::string StringValue(const std::u16string& fileName, const std::u16string& subKey,
                                 const std::u16string& valueName) {
    XKT::RegistryKey fileKey, key;
    UTF16String value;
    if (!OpenFileKey(fileName, fileKey) || key.Open(fileKey, subKey) != 0 ||
        key.GetStringValue(valueName, value) != 0)
      return "(none)";
    return kelpcore::utility::UTF16to8(value);
  }
};

TEST_F(DecisionTest, SecondLoadTakesEveryRecognisedFileFromTheCacheWithoutOpeningIt) {
  Host::SetSetting(Setting::ApplicationType, "4");
  FactoryScript script;
  // Status 2 means the factory recognizes the file and has no further module in it. Files not
  // listed, such as C.mvr, are not recognized.
  script.statuses = {{u"A.mvr", {2}}, {u"B.tzx", {2}}};
  const auto factory = RegisterScriptedFactory(TestGuid(1), "F", script);
  for (const char* name : {"A.mvr", "B.tzx", "C.mvr"}) PlaceModule(mPlugins / name);
  PlaceText(mPlugins / "D.dll", "not a module");
  PlaceText(mPlugins / "E.mvr", "not a module");

  std::vector<UTF16String> notLoaded = LoadRoot();
  const std::string cold = Log();
  EXPECT_EQ(FileBlock(cold, "A.mvr"),
            Block("A.mvr", "Loading from disk...\nThis plugin was recognized by loader " + kGuid1 + ".\n"));
  EXPECT_EQ(FileBlock(cold, "C.mvr"),
            Block("C.mvr", "Loading from disk...\nNo loaders recognized this plugin, so the plugin is set to Ignore.\n"));
  EXPECT_EQ(FileBlock(cold, "D.dll"),
            Block("D.dll", "Loading from disk...\nThe library could not be loaded, so the plugin is set to Ignore.\n"));
  EXPECT_EQ(FileBlock(cold, "E.mvr"), Block("E.mvr", "Loading from disk...\nThe library could not be loaded.\n"));
  EXPECT_EQ(notLoaded, (std::vector<UTF16String>{U16(mPlugins / "E.mvr")}));
  // Five files were tried but only the three real modules appear, because a text file never gets
  // as far as being loaded.
  EXPECT_EQ(Loads().size(), 3u);
  // Recognition must not leave the library in the process: once the load is over, even the modules
  // that a factory claimed are unmapped again.
  for (const char* name : {"A.mvr", "B.tzx", "C.mvr"}) EXPECT_FALSE(IsMapped(mPlugins / name)) << name;

  // What the cache holds, read through a fresh connection to the store.
  XKT::ResetRegistryStores();
  // Minus one is what Value gives for a value that is not there. D.dll is expected to have no
  // HasPipl at all, since its library never opened and nothing could be learnt about it.
  struct Expected {
    const char16_t* file;
    int64_t ignore;
    int64_t hasPipl;
  };
  for (const Expected& e : {Expected{u"A.mvr", 0, 1}, Expected{u"B.tzx", 0, 1}, Expected{u"C.mvr", 1, 1},
                            Expected{u"D.dll", 1, -1}}) {
    // The 64-bit file time is stored as two 32-bit values. A time of 0x01DA000000000005 gives
    // DateLow 5 and DateHigh 0x01DA0000. Both halves are widened to int64_t before comparing, so a
    // half of 0xFFFFFFFF stays 4294967295 and cannot be confused with the -1 of a missing value.
    const uint64_t time = FileTime(mPlugins / std::u16string(e.file));
    EXPECT_EQ(Value(e.file, u"Ignore"), e.ignore);
    EXPECT_EQ(Value(e.file, u"DoNotCache"), 0);
    EXPECT_EQ(Value(e.file, u"DateLow"), static_cast<int64_t>(time & 0xFFFFFFFF));
    EXPECT_EQ(Value(e.file, u"DateHigh"), static_cast<int64_t>(time >> 32));
    EXPECT_EQ(Value(e.file, u"HasPipl"), e.hasPipl);
  }
  EXPECT_EQ(SubKeys(u"A.mvr"), (Names{"F 0"}));
  EXPECT_EQ(StringValue(u"A.mvr", u"F 0", u"Plugin Factory Guid"), kGuid1);
  EXPECT_EQ(Value(u"E.mvr", u"Ignore"), -1);  // tried again at every start

  // Clearing the calls here leaves only those of the second load for the comparison at the end of
  // the test.
  factory->calls.clear();
  LoadRoot();
  const std::string warm = Log();
  EXPECT_EQ(Loads().size(), 3u) << "a cached module was opened";
  const std::string restored =
      "The registry tells us to cache so the plugin will be loaded from the cache.\n"
      "Loading from the registry...\nThe plugin has a PiPL.\n"
      "The plugin was successfully loaded from the registry.\n";
  EXPECT_EQ(FileBlock(warm, "A.mvr"), Block("A.mvr", restored));
  EXPECT_EQ(FileBlock(warm, "B.tzx"), Block("B.tzx", restored));
  const std::string ignored =
      "The registry tells us to cache so the plugin will be loaded from the cache.\n"
      "The plugin is marked as Ignore, so it will not be loaded.\n";
  EXPECT_EQ(FileBlock(warm, "C.mvr"), Block("C.mvr", ignored));
  EXPECT_EQ(FileBlock(warm, "D.dll"), Block("D.dll", ignored));
  // The first load stored no usable entry for E.mvr, so the second goes back to disk. It still
  // adds nothing to Loads(), which is why the count above stays at three.
  EXPECT_EQ(FileBlock(warm, "E.mvr"),
            Block("E.mvr", "Invalid registry entry found so the plugin will be loaded from disk.\n"
                           "Loading from disk...\nThe library could not be loaded.\n"));
  // A restore creates the module, loads it from its sub key and adds it, one file after the other.
  // No "recognize" appears, because the factory is found through the stored GUID and is not asked
  // about the file again.
  EXPECT_EQ(factory->calls, (Names{"create A.mvr", "load F 0", "add F 0", "create B.tzx", "load F 0", "add F 0"}));
}

// The file name becomes a registry key name, and the backslash is also the separator in registry
// paths. Each name must come back unchanged from GetName, whether it holds separators, quotes, SQL
// text or UTF-8 beyond ASCII.
TEST_F(DecisionTest, OddFileNamesEachGetTheirOwnKey) {
  FactoryScript script;
  script.otherStatuses = {2};
  RegisterScriptedFactory(TestGuid(1), "F", script);
  const std::vector<std::string> names = {"with space.mvr", "back\\slash.mvr", "\xC3\xBCml\xC3\xA4ut.mvr",
                                          "-dash.mvr", "quote'; DROP TABLE keys;--.mvr"};
  for (const std::string& name : names) PlaceModule(mPlugins / name);
  LoadRoot();
  const std::string log = Log();
  for (const std::string& name : names) {
    EXPECT_EQ(FileBlock(log, name),
              Block(name, "Loading from disk...\nThis plugin was recognized by loader " + kGuid1 + ".\n"));
    XKT::RegistryKey key;
    ASSERT_TRUE(OpenFileKey(kelpcore::utility::UTF8to16(name), key)) << name;
    EXPECT_EQ(kelpcore::utility::UTF16to8(key.GetName()), name);
    EXPECT_EQ(Value(kelpcore::utility::UTF8to16(name), u"Ignore"), 0) << name;
  }
  XKT::RegistryKey notAPath;
  // If the backslash in "back\slash.mvr" had been taken as a separator, a key named "back" would
  // now exist with "slash.mvr" below it.
  EXPECT_FALSE(OpenFileKey(u"back", notAPath));
}

const std::string kOtherPathLine =
    "The registry entry is for a file at another path so the plugin will be loaded from disk.\n";

// One row is a cache entry written by hand and the outcome it must lead to: the log lines that
// follow the file's path line, and whether the module itself was opened.
struct CacheRow {
  const char* what;
  std::vector<std::pair<const char16_t*, int64_t>> values;  // -2: the file's low date, -3: its high date
  std::string lines;
  bool opened;
  // The default lets a row leave the path out and still pass the path check, so that only the
  // value named in the row decides. It has to stay the last member for the shorter initializers to
  // work.
  enum { kOwnPath, kNoPath, kOtherPath } path = kOwnPath;  // what "Path" holds
};

// The rows also fix the order of the checks. The one with both another date and another path logs
// only the date, so the date is checked first, and a wrong path is noticed before anything is
// restored. A missing Ignore value counts as not ignored, while a missing HasPipl makes a restore
// that has already begun fall back to disk.
TEST_F(DecisionTest, EveryRowOfTheCacheTableDecidesAsItSays) {
  // This test registers no factory, so each load from disk ends with no loader recognizing the
  // module.
  const std::string fromDisk = "Loading from disk...\nNo loaders recognized this plugin, so the plugin is set to Ignore.\n";
  const std::string toCache = "The registry tells us to cache so the plugin will be loaded from the cache.\n";
  const CacheRow rows[] = {
      {"no DateLow", {{u"DateHigh", -3}, {u"DoNotCache", 0}},
       "Invalid registry entry found so the plugin will be loaded from disk.\n" + fromDisk, true},
      {"no DateHigh", {{u"DateLow", -2}, {u"DoNotCache", 0}},
       "Invalid registry entry found so the plugin will be loaded from disk.\n" + fromDisk, true},
      {"another date", {{u"DateLow", 12345}, {u"DateHigh", -3}, {u"DoNotCache", 0}},
       "The modification date has changed so the plugin will be loaded from disk.\n" + fromDisk, true},
      {"no DoNotCache", {{u"DateLow", -2}, {u"DateHigh", -3}},
       "The cache value in the registry cannot be read so the plugin will be loaded from disk.\n" + fromDisk, true},
      {"DoNotCache 1", {{u"DateLow", -2}, {u"DateHigh", -3}, {u"DoNotCache", 1}},
       "The registry tells us not to cache so the plugin will be loaded from disk.\n" + fromDisk, true},
      {"Ignore 1", {{u"DateLow", -2}, {u"DateHigh", -3}, {u"DoNotCache", 0}, {u"Ignore", 1}},
       toCache + "The plugin is marked as Ignore, so it will not be loaded.\n", false},
      {"no PiPL values", {{u"DateLow", -2}, {u"DateHigh", -3}, {u"DoNotCache", 0}, {u"Ignore", 0}},
       toCache + "Loading from the registry...\n" + fromDisk, true},
      {"cached without PiPL or modules",
       {{u"DateLow", -2}, {u"DateHigh", -3}, {u"DoNotCache", 0}, {u"HasPipl", 0}},
       toCache + "Loading from the registry...\n", false},
      // A key is named by the file name alone: one written for another file
      // of that name, or before keys held their path, is a changed file.
      {"another Path", {{u"DateLow", -2}, {u"DateHigh", -3}, {u"DoNotCache", 0}, {u"HasPipl", 0}},
       kOtherPathLine + fromDisk, true, CacheRow::kOtherPath},
      {"no Path", {{u"DateLow", -2}, {u"DateHigh", -3}, {u"DoNotCache", 0}, {u"HasPipl", 0}},
       kOtherPathLine + fromDisk, true, CacheRow::kNoPath},
      {"another date and Path", {{u"DateLow", 12345}, {u"DateHigh", -3}, {u"DoNotCache", 0}},
       "The modification date has changed so the plugin will be loaded from disk.\n" + fromDisk, true,
       CacheRow::kOtherPath},
  };
  // One reset is enough for the whole table: the rows share a log, but each has a file name of its
  // own by which its block is found.
  ML::ResetPluginLoaderLog(u"");
  int n = 0;
  for (const CacheRow& row : rows) {
    const std::string name = "Row" + std::to_string(n++) + ".mvr";
    const std::filesystem::path file = Folder("rows") / name;
    PlaceModule(file);
    const uint64_t time = FileTime(file);
    XKT::RegistryKey key;
    // The entry has to exist before the loader runs, under the key the loader itself will open:
    // base key, cache folder, language, then the bare file name. A different language here would
    // leave the loader without an entry to judge.
    ASSERT_TRUE(XKT::RegistrySucceeded(key.Create(
        XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + u"PluginCache.32\\en_US\\" + U16(name))));
    for (const auto& [valueName, value] : row.values) {
      // The date has to be filled in at run time because the file was only just placed. With a
      // file time of 0x01DA000000000005, -2 stores 5 and -3 stores 0x01DA0000, while 12345 is
      // stored as it stands and so disagrees with the file.
      const uint32_t stored = value == -2   ? static_cast<uint32_t>(time)
                              : value == -3 ? static_cast<uint32_t>(time >> 32)
                                            : static_cast<uint32_t>(value);
      key.SetUInt32Value(valueName, stored);
    }
    if (row.path != CacheRow::kNoPath)
      key.SetStringValue(u"Path", row.path == CacheRow::kOwnPath ? U16(file) : U16(mPlugins / name));
    // Loads() keeps growing from row to row, so whether this row opened its module shows only as
    // growth past this count.
    const size_t loadsBefore = Loads().size();

    std::vector<UTF16String> notLoaded;
    ML::LoadPlugins(notLoaded, U16(file.parent_path()), {}, {u"" + U16(name)});
    EXPECT_EQ(FileBlock(Log(), name), "Loading " + file.string() + "\n" + row.lines + "\n") << row.what;
    EXPECT_EQ(Loads().size() > loadsBefore, row.opened) << row.what;
  }
}

// Two different modules of one name in two roots, with one date: the cache
// key, named by the file name, is for one path at a time, so each start
// loads both from disk instead of restoring the second with the first's
// values.
TEST_F(DecisionTest, TheSameNameInTwoRootsLoadsEachFileFromDisk) {
  const std::filesystem::path other = Folder("OtherRoot");
  Host::SetSetting(Setting::PluginsNonLocalizedDir, other.string());
  const std::filesystem::path first = mPlugins / "Same.tzx", second = other / "Same.tzx";
  PlaceModule(first);
  PlaceModule(second);
  // The access time is left alone and both modification times become the same second. With equal
  // dates the date check cannot tell the two files apart, which leaves the stored path as the only
  // thing that can.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  for (const auto& file : {first, second}) ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const size_t loadsBefore = Loads().size();
    LoadRoot();
    const std::vector<std::string> loads = Loads();
    EXPECT_EQ(std::vector<std::string>(loads.begin() + static_cast<long>(loadsBefore), loads.end()),
              (Names{first.string(), second.string()}));
    const std::string log = Log();
    const size_t secondBlock = log.find("Loading " + second.string() + "\n");
    ASSERT_NE(secondBlock, std::string::npos) << log;
    // In the first start the first file has no entry yet, so the search runs on past its block and
    // the comparison is false. In the second start the key holds the second file's path from the
    // time before, so the line already stands in the first file's block.
    EXPECT_EQ(log.find(kOtherPathLine, log.find("Loading " + first.string() + "\n")) < secondBlock, start > 0) << log;
    EXPECT_NE(log.find(kOtherPathLine, secondBlock), std::string::npos) << log;
    // The file loaded last owns the key, which is why the first file finds a foreign path at the
    // next start.
    EXPECT_EQ(PathValue(u"Same.tzx"), second.string());
  }
  Host::ClearSetting(Setting::PluginsNonLocalizedDir);
}

// A file that goes between the scan's listing and its load leaves no key:
// set to Ignore with its listed date, the same file put back with that date
// would never load again. A key that another file of the name holds stays.
TEST_F(DecisionTest, FileGoneBeforeItsLoadLeavesNoCacheKey) {
  ML::ResetPluginLoaderLog(u"");
  const std::filesystem::path gone = mPlugins / "Gone.dll";
  bool notLoaded = false;
  // The file is never created; only its listed name and date are passed in. The call still returns
  // 0, so a vanished file is no failure of the load and is made known through the flag alone.
  EXPECT_EQ(ML::LoadPluginFile({U16(gone), 0x01DA000000000000ull}, &notLoaded), 0);
  EXPECT_TRUE(notLoaded);
  XKT::RegistryKey key;
  EXPECT_FALSE(OpenFileKey(u"Gone.dll", key));
  EXPECT_NE(Log().find("Loading from disk...\nThe file no longer exists, so the plugin is not loaded and not cached.\n"),
            std::string::npos)
      << Log();

  // A key is named by the file name alone, so a file in another folder can own the key that the
  // vanished file would use. Pointing the setting there for one load gives it that owner, and the
  // second attempt on the vanished file must leave the entry untouched.
  const std::filesystem::path elsewhere = Folder("elsewhere") / "Gone.dll";
  PlaceModule(elsewhere);
  Host::SetSetting(Setting::PluginsLocalizedDir, elsewhere.parent_path().string());
  LoadRoot();  // the key is now that file's
  Host::SetSetting(Setting::PluginsLocalizedDir, mPlugins.string());
  EXPECT_EQ(PathValue(u"Gone.dll"), elsewhere.string());
  EXPECT_EQ(ML::LoadPluginFile({U16(gone), 0x01DA000000000000ull}, &notLoaded), 0);
  EXPECT_EQ(PathValue(u"Gone.dll"), elsewhere.string());
}

// G is registered before F but has the higher GUID, so the calls show that the GUID sets the
// order. F answers 1 for index 0 and is asked again with index 1, where its 2 ends its turn.
TEST_F(DecisionTest, FactoriesAreAskedInGuidOrderWhileTheyAnswerStatusOne) {
  FactoryScript answersTwice;
  answersTwice.statuses = {{u"Multi.mvr", {1, 2}}};
  FactoryScript answersNo;
  const auto second = RegisterScriptedFactory(TestGuid(2), "G", answersNo);  // registered first
  const auto first = RegisterScriptedFactory(TestGuid(1), "F", answersTwice);
  PlaceModule(mPlugins / "Multi.mvr");

  LoadRoot();
  EXPECT_EQ(FileBlock(Log(), "Multi.mvr"),
            Block("Multi.mvr", "Loading from disk...\n"
                               "This plugin was recognized by loader " + kGuid1 + ".\n"
                               "This plugin was recognized by loader " + kGuid1 + ".\n"));
  EXPECT_EQ(first->calls, (Names{"recognize Multi.mvr 0", "save F 0 in F 0", "add F 0",
                                 "recognize Multi.mvr 1", "save F 1 in F 1", "add F 1"}));
  // F's final answer ends only F's own turn: G is still asked about the same file, once, and
  // having answered no it saves and adds nothing.
  EXPECT_EQ(second->calls, (Names{"recognize Multi.mvr 0"}));
  EXPECT_EQ(SubKeys(u"Multi.mvr"), (Names{"F 0", "F 1"}));
  EXPECT_EQ(StringValue(u"Multi.mvr", u"F 1", u"Plugin Factory Guid"), kGuid1);
}

// Contrasts two kinds of unsuccessful save. One works but reports that it could not store
// everything: the GUID is written and the file is marked DoNotCache. The other returns an error:
// the GUID is not written, yet the file stays cacheable.
TEST_F(DecisionTest, ModulesThatCannotStoreThemselvesKeepTheFileOutOfTheCache) {
  FactoryScript incomplete;
  incomplete.statuses = {{u"Partial.mvr", {2}}};
  incomplete.saveComplete = false;
  FactoryScript failing;
  failing.statuses = {{u"Failing.mvr", {2}}};
  failing.saveResult = -1;
  RegisterScriptedFactory(TestGuid(1), "F", incomplete);
  RegisterScriptedFactory(TestGuid(2), "G", failing);
  for (const char* name : {"Partial.mvr", "Failing.mvr"}) PlaceModule(mPlugins / name);

  LoadRoot();
  EXPECT_EQ(Value(u"Partial.mvr", u"DoNotCache"), 1);
  EXPECT_EQ(StringValue(u"Partial.mvr", u"F 0", u"Plugin Factory Guid"), kGuid1);
  // A failed save leaves the sub key without the GUID, and the file cached.
  EXPECT_EQ(Value(u"Failing.mvr", u"DoNotCache"), 0);
  EXPECT_EQ(StringValue(u"Failing.mvr", u"G 0", u"Plugin Factory Guid"), "(none)");
}

TEST_F(DecisionTest, RestoreFailuresAndUnknownFactories) {
  FactoryScript script;
  script.otherStatuses = {2};
  const auto factory = RegisterScriptedFactory(TestGuid(1), "F", script);
  PlaceModule(mPlugins / "Restore.mvr");
  LoadRoot();

  // The script is changed only after a good first load, so the entry itself is valid and nothing
  // but the restore fails. The result -1 is logged as 0xffffffff, and the same load then goes on
  // to disk, which leaves a valid entry for the last part of the test.
  factory->Script().loadResult = -1;
  LoadRoot();
  EXPECT_EQ(FileBlock(Log(), "Restore.mvr"),
            Block("Restore.mvr",
                  "The registry tells us to cache so the plugin will be loaded from the cache.\n"
                  "Loading from the registry...\nThe plugin has a PiPL.\n"
                  "The plugin was not successfully loaded from the registry; error = 0xffffffff\n"
                  "Loading from disk...\nThis plugin was recognized by loader " + kGuid1 + ".\n"));

  // A cached module whose factory is not registered is passed over.
  ML::ShutdownPluginLoaderRegistry();
  const size_t loads = Loads().size();
  LoadRoot();
  EXPECT_EQ(FileBlock(Log(), "Restore.mvr"),
            Block("Restore.mvr",
                  "The registry tells us to cache so the plugin will be loaded from the cache.\n"
                  "Loading from the registry...\nThe plugin has a PiPL.\n"));
  // Unlike a failed restore, a missing factory does not send the file back to disk, so no module
  // is opened.
  EXPECT_EQ(Loads().size(), loads);
}

// The two results are independent. "ignored" means that Ignore 1 is stored and later starts skip
// the file; "reported" means that the caller gets the file in its list of files not loaded.
struct UnloadableCase {
  const char* applicationType;
  const char* headless;
  const char* fileName;
  bool ignored;
  bool reported;
};

// In type 4 an .mvr file is never set to Ignore, in either letter case, while other extensions
// are. A .dll is left untouched in type 1 and in a headless type 5, but ignored in type 5 with
// headless off. Letter case does matter for the report: u1.dll is left out and u2.DLL is listed.
TEST_F(DecisionTest, UnloadableLibrariesAreIgnoredUnlessTheyMayBecomeLoadable) {
  const UnloadableCase cases[] = {
      {"4", "0", "u1.dll", true, false},  {"4", "0", "u2.DLL", true, true},
      {"4", "0", "u3.mvr", false, true},  {"4", "0", "u4.MVR", false, true},
      {"4", "0", "u5.q7f", true, true},   {"1", "0", "u6.dll", false, false},
      {"5", "1", "u7.dll", false, false}, {"5", "0", "u8.dll", true, false},
  };
  for (const UnloadableCase& c : cases) {
    Host::SetSetting(Setting::ApplicationType, c.applicationType);
    Host::SetSetting(Setting::Headless, c.headless);
    // A folder for each case means that the scan meets just one file, so the size of the list
    // alone tells whether that file was reported.
    const std::filesystem::path root = Folder(std::string("unloadable-") + c.fileName);
    PlaceText(root / c.fileName, "not a module");
    ML::ResetPluginLoaderLog(u"");
    std::vector<UTF16String> notLoaded;
    ML::LoadPlugins(notLoaded, U16(root), {}, {});
    const std::string expected = c.ignored ? "The library could not be loaded, so the plugin is set to Ignore.\n"
                                           : "The library could not be loaded.\n";
    EXPECT_NE(FileBlock(Log(), c.fileName).find("Loading from disk...\n" + expected), std::string::npos)
        << c.fileName;
    const UTF16String file = kelpcore::utility::UTF8to16(c.fileName);
    EXPECT_EQ(Value(file, u"Ignore"), c.ignored ? 1 : -1) << c.fileName;
    EXPECT_EQ(notLoaded.size(), c.reported ? 1u : 0u) << c.fileName;
  }
}

// Other.mvr is loaded beside it under the same settings, to show that the exclusion hangs on the
// file name and not on the application type alone.
TEST_F(DecisionTest, DaroDEIsNeverCachedInApplicationTypeFour) {
  FactoryScript script;
  script.otherStatuses = {2};
  RegisterScriptedFactory(TestGuid(1), "F", script);
  PlaceModule(mPlugins / "daroDE.MVR");
  PlaceModule(mPlugins / "Other.mvr");
  Host::SetSetting(Setting::ApplicationType, "4");
  LoadRoot();
  EXPECT_EQ(Value(u"daroDE.MVR", u"DoNotCache"), 1);
  EXPECT_EQ(Value(u"Other.mvr", u"DoNotCache"), 0);
  // The entry still says DoNotCache 1, so this start loads the file from disk again and writes the
  // value anew, now as 0.
  Host::SetSetting(Setting::ApplicationType, "1");
  LoadRoot();
  EXPECT_EQ(Value(u"daroDE.MVR", u"DoNotCache"), 0);
}

// The file key is created but stays empty. Without a date in it, a later start has no entry to
// trust and loads from disk.
TEST_F(DecisionTest, HeadlessHostCachesNothingButTheFileKey) {
  Host::SetSetting(Setting::ApplicationType, "5");
  Host::SetSetting(Setting::Headless, "1");
  FactoryScript script;
  script.otherStatuses = {2};
  const auto factory = RegisterScriptedFactory(TestGuid(1), "F", script);
  PlaceModule(mPlugins / "Headless.mvr");

  ML::PlugHarbor::LoadAllPlugins(u"Edit", {}, {});
  EXPECT_EQ(FileBlock(Log("Edit"), "Headless.mvr"),
            Block("Headless.mvr", "Loading from disk...\nThis plugin was recognized by loader " + kGuid1 + ".\n"));
  XKT::RegistryKey key;
  ASSERT_TRUE(OpenFileKey(u"Headless.mvr", key));  // no prefix in the headless host
  std::vector<UTF16String> values;
  key.EnumerateValueNames(values);
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(SubKeys(u"Headless.mvr").empty());
  // A module still needs a key to save itself into, so it is handed a temporary one, which must be
  // gone when the load ends. The process ID in the name keeps processes that run at the same time
  // apart.
  const std::string dummy = "DummyPluginEntry" + std::to_string(kelpcore::threads::GetCurrentProcessID());
  EXPECT_EQ(factory->calls, (Names{"recognize Headless.mvr 0", "save F 0 in " + dummy, "add F 0"}));
  EXPECT_FALSE(OpenFileKey(kelpcore::utility::UTF8to16(dummy), key));
}

// The description object's class follows the extension part of the path,
// compared case-folded with ".tzx"; its title is the path's file part.
TEST(PluginObject, IsAnEffectForTheExtensionTzxInAnyCase) {
  const struct {
    std::u16string path;
    bool effect;
  } cases[] = {
      {u"/p/Blur.tzx", true},       {u"/p/Blur.TZX", true},         {u"/p/Blur.tZx", true},
      {u"/p/.tzx", true},           {u".tzx", true},                {u"/p/a.b.tzx", true},
      {u"/p/Blur.mvr", false},      {u"/p/Blur.tzxx", false},       {u"/p/Blur.tz", false},
      {u"/p/Blurtzx", false},       {u"/p/x.tzx/Blur", false},      {u"tzx", false},
      {u"", false},                 {u"/p/Blur.\uFF34zx", false},  {u"/p/Blur.t\u017Fx", false},
      {u"/p/Blur.tzx.mvr", false},
  };
  for (const auto& c : cases) {
    const std::string name = kelpcore::utility::UTF16to8(c.path);
    const XKT::InterfaceRef<ML::PluginImpl> plugin = ML::CreatePluginObject(c.path);
    ASSERT_TRUE(plugin) << name;
    // Together the two casts demand exactly one of the classes for each path, so neither class may
    // derive from the other.
    EXPECT_EQ(dynamic_cast<ML::TZPlugin*>(plugin.GetRaw()) != nullptr, c.effect) << name;
    EXPECT_EQ(dynamic_cast<ML::Plugin*>(plugin.GetRaw()) != nullptr, !c.effect) << name;
    EXPECT_EQ(plugin->GetFullPath(), c.path) << name;
    // For a path without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole
    // string is the expected title. For "/p/Blur.tzx" the slash is at 2 and the title starts at 3.
    EXPECT_EQ(plugin->GetTitle(), c.path.substr(c.path.rfind(u'/') + 1)) << name;
  }
}

struct ExporterCase {
  const char* preferences;
  const char* fileName;
  bool skipped;
  bool reported;
};

TEST_F(DecisionTest, ExportersAreSkippedOnlyWhenTheHostSaysSo) {
  const ExporterCase cases[] = {
      {"", "e1-MyRecorder.mvr", false, false},  // missing reads as true, whatever the host type
      {"MvProHeadlessLoadExporters=1", "e2-MyRecorder.mvr", false, false},
      {"MvProHeadlessLoadExporters=0", "e3-MyRecorder.mvr", true, true},
      {"MvProHeadlessLoadExporters=0", "e4-xEXPORTERx.tzx", true, true},
      {"MvProHeadlessLoadExporters=0", "e5-DeviceControl.dll", true, false},
      {"MvProHeadlessLoadExporters=0", "e6-Plain.mvr", false, false},
      {"MvProHeadlessLoadExporters=0", "e7-eXpOrTeR.mvr", true, true},
      {"MvProHeadlessLoadExporters=0", "e8-Recorde.mvr", false, false},  // a word cut short
      {"MvProHeadlessLoadExporters=0", "e9-Device Control.mvr", false, false},
      {"MvProHeadlessLoadExporters=0", "e10-\xC3\x9C" "ber-EXPORTER.mvr", true, true},  // not ASCII
      {"MvProHeadlessLoadExporters=0", "e11-\xC3\x96" "lfilter.mvr", false, false},
  };
  // Pending messages are counted for each case, so anything posted before must be gone first; the
  // flush at the end of the loop does the same for the next case.
  XKT::StationUtils::FlushPostedMessagesOnUIThread();
  for (const ExporterCase& c : cases) {
    Host::SetSetting(Setting::BackendPreferences, c.preferences);
    const std::filesystem::path root = Folder(c.fileName + std::string("-root"));
    PlaceModule(root / c.fileName);
    ML::ResetPluginLoaderLog(u"");
    std::vector<UTF16String> notLoaded;
    ML::LoadPlugins(notLoaded, U16(root), {}, {});
    const std::string block = FileBlock(Log(), c.fileName);
    const std::string skipLine = "This plugin will be ignored by MvProHeadless, not loaded...\n";
    // Comparing the whole block shows that the loader stops right after the skip line. The checks
    // below add that a skipped file gets no cache key and posts no status message.
    EXPECT_EQ(block == "Loading " + (root / c.fileName).string() + "\n" + skipLine + "\n", c.skipped) << block;
    EXPECT_EQ(notLoaded.size(), c.reported ? 1u : 0u) << c.fileName;
    XKT::RegistryKey key;
    EXPECT_EQ(OpenFileKey(kelpcore::utility::UTF8to16(c.fileName), key), !c.skipped) << c.fileName;
    EXPECT_EQ(XKT::StationUtils::PendingPostedMessageCount(), c.skipped ? 0u : 1u) << c.fileName;
    XKT::StationUtils::FlushPostedMessagesOnUIThread();
  }
}

// The word "Loading" is translated into the language in force at each load.
TEST_F(DecisionTest, EachFilePostsItsStatusText) {
  // The sandbox's translations folder.
  PlaceText(Folder("Translations") / "de_DE.txt", "$$$/Quintral/MediaLayer/Plugin/Loading=Lade\n");
  XKT::StationUtils::FlushPostedMessagesOnUIThread();  // what earlier tests posted
  ASSERT_TRUE(XKT::RegistrySucceeded(XKT::StationRegistry::RegisterStation(XKT::kStation_AboutDialog)));
  std::vector<UTF16String> texts;
  // The message ID has to be checked before the cast, since other messages may come to the same
  // station. The listener holds a reference to the local list, so it is removed before the test
  // ends.
  const XKT::ListenerID listener = XKT::StationRegistry::AddListener(
      XKT::kStation_AboutDialog, [&texts](const XKT::Message& message) {
        if (message.GetMessageID() == XKT::SetStatusTextMessage::MessageID())
          texts.push_back(static_cast<const XKT::SetStatusTextMessage&>(message).GetText());
      });
  PlaceModule(mPlugins / "First.mvr");
  PlaceText(mPlugins / "Second.dll", "");
  LoadRoot();
  Host::SetSetting(Setting::Language, "de_DE");
  LoadRoot();
  Host::SetSetting(Setting::Language, "en_US");
  LoadRoot();
  // The posted messages are delivered only here, when the language is English again. The German
  // texts still expected below prove that each text is translated when it is posted and not when
  // it is delivered.
  XKT::StationUtils::FlushPostedMessagesOnUIThread();
  XKT::StationRegistry::RemoveListener(listener);
  XKT::StationRegistry::DisposeStation(XKT::kStation_AboutDialog);
  EXPECT_EQ(texts, (std::vector<UTF16String>{u"Loading First.mvr", u"Loading Second.dll", u"Lade First.mvr",
                                             u"Lade Second.dll", u"Loading First.mvr", u"Loading Second.dll"}));
}

}  // namespace
}  // namespace loadingtest
