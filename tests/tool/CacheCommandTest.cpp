// "plugharbor cache list|show|clear" on a cache laid out as the loader
// writes it, under the tool's own prefix or one given.
#include <PlugHarbor/SDK/PluginKit.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tuple>

#include <fstream>
#include <iterator>

#include "PlugHarbor/PiPL.h"
#include "PluginLoaderLog.h"
#include "StoreFiles.h"
#include "kelpcore/Text.h"
#include "ToolRun.h"
#include "ToolSandbox.h"

namespace {

using phtest::Holds;
using phtest::RunTool;

namespace sdk = PlugHarbor::SDK;

// The two paths differ in the text before PluginCache.32: the tool's cache carries the prefix
// plugharbor-scan., the host's carries none. Both name the en_US cache, as each language has a key
// of its own.
constexpr char16_t kToolCache[] = u"Software\\PlugHarbor\\MediaEngine\\plugharbor-scan.PluginCache.32\\en_US";
constexpr char16_t kHostCache[] = u"Software\\PlugHarbor\\MediaEngine\\PluginCache.32\\en_US";

// Tests write cache keys through XKT::RegistryKey and then check what the tool prints about them.
// WriteCache takes the path of a language key, so one test can lay out two caches side by side.
class CacheCommand : public phtest::ToolSandbox {
 protected:
  // A language key with "Version" 50 and one file key as the loader leaves
  // it after a load from disk: date, flags, the property list and a module.
  static void WriteCache(const char16_t* languagePath) {
    XKT::RegistryKey language, file, module;
    ASSERT_EQ(language.Create(0, languagePath), 0);
    ASSERT_EQ(language.SetUInt32Value(u"Version", 50), 0);
    ASSERT_EQ(file.Create(language, u"Blur.tzx"), 0);
    // 2026-12-22 12:00:00 UTC as a Windows file time.
    const uint64_t fileTime = (1797940800ull + 11644473600ull) * 10000000ull;
    // A Windows file time counts 100-nanosecond steps from 1601, so the Unix seconds are moved by
    // the 11644473600 seconds between 1601 and 1970 and multiplied by ten million. The registry
    // holds it as two 32-bit halves, low and high.
    ASSERT_EQ(file.SetUInt32Value(u"DateLow", static_cast<uint32_t>(fileTime)), 0);
    ASSERT_EQ(file.SetUInt32Value(u"DateHigh", static_cast<uint32_t>(fileTime >> 32)), 0);
    ASSERT_EQ(file.SetUInt32Value(u"Ignore", 0), 0);
    ASSERT_EQ(file.SetUInt32Value(u"DoNotCache", 0), 0);
    ASSERT_EQ(file.SetStringValue(u"Path", u"/plug-ins/Blur.tzx"), 0);
    constexpr auto list = sdk::PiPLResource(sdk::Kind(sdk::kKindEffect), sdk::Name("Blur"), sdk::MatchName("Blur"));
    // The first two bytes of the resource form come before the list itself, and PiPL::Create is
    // given the list without them.
    XKT::InterfaceRef<ML::IPiPL> pipl = ML::PiPL::Create(std::vector<char>(list.begin() + 2, list.end()));
    // HasPipl 1 in the expected listings comes from this call, as no other line here sets that
    // value.
    ASSERT_EQ(pipl->WriteToRegistry(file), 0);
    ASSERT_EQ(module.Create(file, u"Effect Module"), 0);
    ASSERT_EQ(module.SetStringValue(u"Plugin Factory Guid", u"{00000000-0000-0000-0000-0000000000E1}"), 0);
    XKT::RegistryKey ignored;
    // Has no date, path, DoNotCache or property list, so the listings must show how absent values
    // look.
    ASSERT_EQ(ignored.Create(language, u"Broken.mvr"), 0);
    ASSERT_EQ(ignored.SetUInt32Value(u"Ignore", 1), 0);
  }
};

TEST_F(CacheCommand, ListsEachFileWithItsDateFlagsAndModules) {
  WriteCache(kToolCache);
  const phtest::ToolOutcome run = RunTool({"cache", "list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Cache:\tHKEY_CURRENT_USER\\Software\\PlugHarbor\\MediaEngine\\plugharbor-scan.PluginCache.32\\en_US"
            "\tVersion 50\n"
            "Blur.tzx\t2026-12-22 12:00:00 UTC\tIgnore 0\tDoNotCache 0\tHasPipl 1"
            "\tmodule Effect Module {00000000-0000-0000-0000-0000000000E1}\n"
            "Broken.mvr\tno date\tIgnore 1\tDoNotCache -\tHasPipl -\n");

  const nlohmann::json document = nlohmann::json::parse(RunTool({"cache", "list", "--json"}).out);
  EXPECT_EQ(document["version"], 50);
  ASSERT_EQ(document["files"].size(), 2u);
  EXPECT_EQ(document["files"][0]["date"], "2026-12-22 12:00:00 UTC");
  EXPECT_EQ(document["files"][0]["modules"][0]["factory"], "{00000000-0000-0000-0000-0000000000E1}");
  // The document is const, and operator[] on a const object needs the key to exist, so the tool
  // has to write absent values as null and not leave them out.
  EXPECT_EQ(document["files"][1]["doNotCache"], nullptr);
  EXPECT_EQ(document["files"][0]["path"], "/plug-ins/Blur.tzx");
  EXPECT_EQ(document["files"][1]["path"], nullptr);

  // Another language is another cache.
  const phtest::ToolOutcome german = RunTool({"cache", "list", "--language", "de_DE"});
  EXPECT_EQ(german.status, 1);
  EXPECT_EQ(german.err,
            "plugharbor cache list: no plug-in cache at HKEY_CURRENT_USER\\Software\\PlugHarbor\\MediaEngine\\"
            "plugharbor-scan.PluginCache.32\\de_DE\n");
}

TEST_F(CacheCommand, ShowsOneFilesListAndValues) {
  WriteCache(kToolCache);
  const phtest::ToolOutcome run = RunTool({"cache", "show", "Blur.tzx"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The list was written with the match name Blur; the TZ. prefix is added for the effect kind
  // when the name is read back.
  EXPECT_TRUE(Holds(run.out, "\nProperty list in the cache:\nName:\tBlur\nMatchName:\tTZ.Blur\n")) << run.out;
  EXPECT_TRUE(Holds(run.out, "[HKEY_CURRENT_USER\\Software\\PlugHarbor\\MediaEngine\\plugharbor-scan.PluginCache.32"
                             "\\en_US\\Blur.tzx\\Effect Module]\n"));
  EXPECT_TRUE(Holds(run.out, "\"HasPipl\"=dword:00000001\n"));
  EXPECT_TRUE(Holds(run.out, "\nPath\t/plug-ins/Blur.tzx\n")) << run.out;
  EXPECT_TRUE(Holds(RunTool({"cache", "show", "Broken.mvr"}).out, "\nPath\t- (loaded from disk at the next start)\n"));

  const phtest::ToolOutcome missing = RunTool({"cache", "show", "Missing.mvr"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Holds(missing.err, "plugharbor cache show: Missing.mvr: not in the plug-in cache")) << missing.err;
}

TEST_F(CacheCommand, ClearTouchesOnlyTheCacheOfItsPrefix) {
  WriteCache(kToolCache);
  WriteCache(kHostCache);
  const phtest::ToolOutcome run = RunTool({"cache", "clear"});
  EXPECT_EQ(run.status, 0) << run.err;
  const phtest::ToolOutcome after = RunTool({"cache", "list"});
  // The language key and its Version outlive the clearing and the file keys do not, so the listing
  // shrinks to its heading.
  EXPECT_EQ(after.out,
            "Cache:\tHKEY_CURRENT_USER\\Software\\PlugHarbor\\MediaEngine\\plugharbor-scan.PluginCache.32\\en_US"
            "\tVersion 50\n");
  // The host's cache (no prefix) is still whole, and reachable with --prefix "".
  const phtest::ToolOutcome host = RunTool({"cache", "--prefix", "", "list"});
  EXPECT_TRUE(Holds(host.out, "\nBlur.tzx\t")) << host.out;
  EXPECT_TRUE(Holds(host.out, "\nBroken.mvr\t"));
}

// The loading log tells what the last scan did: clearing the cache leaves
// it as it was.
TEST_F(CacheCommand, ClearLeavesTheLoadingLogAsItWas) {
  WriteCache(kToolCache);
  // The same prefix as in kToolCache, so this is the log that belongs to the cache being cleared.
  const std::string log = kelpcore::utility::UTF16to8(ML::PluginLoaderLogPath(u"plugharbor-scan."));
  std::string lines = "-------- Plugin Loading Log ------------\n\n";
  for (int i = 1; i < 25; ++i) lines += "Loading line " + std::to_string(i) + "\n";
  // The temporary stream closes at the end of this statement, so the whole text is in the file
  // before the tool runs.
  std::ofstream(log, std::ios::binary) << lines;
  const phtest::ToolOutcome run = RunTool({"cache", "clear"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::ifstream after(log, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), lines);
  // Shows that the clearing took place, without which an untouched log would prove nothing.
  EXPECT_FALSE(Holds(RunTool({"cache", "list"}).out, "Blur.tzx"));
}

// A file that took a host down while it loaded holds its crash date beside
// its date; once the file has changed and been loaded again they differ.
TEST_F(CacheCommand, ListNamesFilesThatCrashedTheHostAtTheirCachedDate) {
  XKT::RegistryKey language;
  ASSERT_EQ(language.Create(0, kToolCache), 0);
  // The mark needs Ignore set and a crash date equal to the file's date: Crashed.mvr has both at
  // 7, Changed.mvr differs with 6 against 7, and Loaded.mvr has equal dates but Ignore 0.
  for (const auto& [name, ignore, crashDateLow] :
       {std::tuple{u"Crashed.mvr", 1u, 7u}, std::tuple{u"Changed.mvr", 1u, 6u}, std::tuple{u"Loaded.mvr", 0u, 7u}}) {
    XKT::RegistryKey file;
    ASSERT_EQ(file.Create(language, name), 0);
    for (const auto& [value, number] : {std::pair{u"DateLow", 7u}, std::pair{u"DateHigh", 0u},
                                        std::pair{u"Ignore", ignore}, std::pair{u"DoNotCache", 0u},
                                        std::pair{u"CrashDateLow", crashDateLow}, std::pair{u"CrashDateHigh", 0u}})
      ASSERT_EQ(file.SetUInt32Value(value, number), 0);
  }
  const phtest::ToolOutcome run = RunTool({"cache", "list"});
  // Low half 7 and high half 0 make a time 700 nanoseconds into 1601, hence before 1970.
  EXPECT_TRUE(Holds(run.out, "\nCrashed.mvr\tbefore 1970\tIgnore 1\tDoNotCache 0\tHasPipl -\tcrashed the host\n"))
      << run.out;
  EXPECT_TRUE(Holds(run.out, "\nChanged.mvr\tbefore 1970\tIgnore 1\tDoNotCache 0\tHasPipl -\n"));
  EXPECT_TRUE(Holds(run.out, "\nLoaded.mvr\tbefore 1970\tIgnore 0\tDoNotCache 0\tHasPipl -\n"));

  const nlohmann::json document = nlohmann::json::parse(RunTool({"cache", "list", "--json"}).out);
  ASSERT_EQ(document["files"].size(), 3u);
  // The files come sorted by name, not in the order they were created above.
  EXPECT_EQ(document["files"][0]["name"], "Changed.mvr");
  EXPECT_EQ(document["files"][0]["crashedTheHost"], false);
  EXPECT_EQ(document["files"][1]["crashedTheHost"], true);
  EXPECT_EQ(document["files"][2]["crashedTheHost"], false);
}

}  // namespace

namespace {

// A store written by the library before values were packed per key (its
// first format) exports the same text before and after its first write
// migrated it.
TEST_F(CacheCommand, AStoreOfTheFirstFormatExportsAlikeBeforeAndAfterItsMigration) {
  // Two parent steps lead from this source file to the tests folder, so the path holds only where
  // the source tree is still in place at run time.
  const std::filesystem::path fixture =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "registry" / "fixtures" / "format1-store.sqlite";
  const std::string store = Host::GetSetting(Host::Setting::UserRegistryStore);
  // Closes the store before its file is replaced, so no open connection is left on the old
  // contents.
  XKT::ResetRegistryStores();
  std::filesystem::copy_file(fixture, store, std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> exportAll = {"cache", "export", "--utf8", "HKEY_CURRENT_USER\\Software"};
  const phtest::ToolOutcome before = RunTool(exportAll);
  ASSERT_EQ(before.status, 0) << before.err;
  // Proves that the export has contents, non-ASCII ones included, before the two exports are
  // compared.
  EXPECT_TRUE(Holds(before.out, "\"Gr\xC3\xBC\xC3\x9F\"=\"S\xC3\xBC\xC3\x9F\"")) << before.out;
  {
    // A write followed by its removal triggers the migration and leaves the exported tree alone,
    // as Scratch lies outside Software. The block ends the life of both keys before the stores are
    // closed below.
    XKT::RegistryKey scratch;
    ASSERT_EQ(scratch.Create(0, u"Scratch"), 0);
    ASSERT_EQ(scratch.SetUInt32Value(u"Written", 1), 0);
    XKT::RegistryKey top;
    ASSERT_EQ(top.Open(0, u""), 0);
    ASSERT_EQ(top.DeleteSubKey(u"Scratch"), 0);
  }
  XKT::ResetRegistryStores();
  ASSERT_EQ(phtest::QueryStore(store, "PRAGMA user_version"), 2) << "the write did not migrate the store";
  const phtest::ToolOutcome after = RunTool(exportAll);
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
}

}  // namespace
