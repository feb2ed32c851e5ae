// The collection of module files: type order, extension test, depth-first
// folders, hidden folders, link cycles, sorted listings, file times; and the
// lines a root's scan writes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Host/Settings.h"
#include "LoadingHarness.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PluginFileList.h"
#include "XKT/DirectoryListing.h"
#include "kelpcore/Text.h"

namespace loadingtest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> RelativePaths(const ML::PluginFileList& list, const fs::path& root) {
  std::vector<std::string> paths;
  const std::string prefix = root.string() + "/";
  for (const ML::PluginFileEntry& entry : list.files) {
    std::string path = kelpcore::utility::UTF16to8(entry.path);
    paths.push_back(path.starts_with(prefix) ? path.substr(prefix.size()) : path);
  }
  return paths;
}

ML::PluginFileList RootTypes() {
  ML::PluginFileList list;
  for (const char16_t* type : {u".mvrp", u".mvr", u".dll", u".TZX", u".q7f"}) list.AddFileType(type);
  return list;
}

using ScanTest = LoadingTest;

TEST_F(ScanTest, FilesComeTypeByTypeThenSubFoldersDepthFirst) {
  for (const char* name : {"b/Z.mvr", "b/c/Y.dll", "a/X.q7f", "A.mvr", "B.mvrp", "C.dll", "d.TzX",
                           "e.tzx", "X.MVR", "X.mvrx", "readme.txt", "NoExtension", ".hidden/H.mvr",
                           ".../I.mvr"})
    PlaceText(mPlugins / name, "");
  fs::create_directories(mPlugins / "folder.mvr");  // a folder is never a file

  ML::PluginFileList list = RootTypes();
  list.ScanDirectory(LoadingTest::U16(mPlugins), true);
  EXPECT_EQ(RelativePaths(list, mPlugins),
            (std::vector<std::string>{"B.mvrp", "A.mvr", "X.MVR", "C.dll", "d.TzX", "e.tzx",
                                      "a/X.q7f", "b/Z.mvr", "b/c/Y.dll"}));
}

TEST_F(ScanTest, ListingIsSortedByFoldedNameAndFollowsLinksOnce) {
  for (const char* name : {"beta.mvr", "Alpha.mvr", "alpha.mvr", "\xC3\x84rger.mvr", "gamma.mvr"})
    PlaceText(mPlugins / "sub" / name, "");
  fs::create_directory_symlink(mPlugins, mPlugins / "sub" / "loop");  // a cycle
  fs::create_directory_symlink(mPlugins / "sub", mPlugins / "again");  // a second way in

  ML::PluginFileList list;
  list.AddFileType(u".mvr");
  list.AddFileType(u".mvr");  // kept once
  ASSERT_EQ(list.fileTypes.size(), 1u);
  list.ScanDirectory(LoadingTest::U16(mPlugins), true);
  // "again" leads to "sub", which is entered only once, through the name
  // that sorts first.
  EXPECT_EQ(RelativePaths(list, mPlugins),
            (std::vector<std::string>{"again/Alpha.mvr", "again/alpha.mvr", "again/beta.mvr",
                                      "again/gamma.mvr", "again/\xC3\x84rger.mvr"}));
}

// Each folder's names in the order the scan must give them. Folding decides
// before code units; equal folded names go by their code units; non-ASCII
// names go by folded UTF-16 code units (not code points, not bytes); names
// that are not valid UTF-8 are left out.
struct OrderCase {
  const char* folder;
  std::vector<std::string> expected;
  std::vector<std::string> leftOut;
};

TEST_F(ScanTest, FoldedOrderHoldsForAsciiAndNonAsciiFolders) {
  const OrderCase cases[] = {
      // Punctuation around the letters must not fold, in short names and at
      // the start of longer ones.
      {"ascii", {"@-block-name.mvr", "@.mvr", "[-block-name.mvr", "[.mvr", "`-block-name.mvr",
                 "Z-block-name.mvr", "Z.mvr", "{-block-name.mvr"}, {}},
      // Upper case beyond the first eight bytes folds too; "_" sorts before
      // the folded letters.
      {"long", {"ABCDEFGH_tail.mvr", "abcdefghA_tail.mvr", "Shared prefix of many bytes 10.mvr",
                "shared prefix of many bytes 2.mvr", "shared prefix of many bytes.mvr"}, {}},
      {"ties", {"B.mvr", "b.mvr", "strasse.mvr", "stra\xC3\x9F" "e.mvr", "strasz.mvr"}, {}},
      // U+00E9 before U+00CA folded (U+00EA); U+1F600 (a surrogate pair)
      // before U+FF21 (folded U+FF41).
      {"wide", {"a.mvr", "\xC3\xA9.mvr", "\xC3\x8A.mvr", "\xF0\x9F\x98\x80.mvr", "\xEF\xBC\xA1.mvr"},
       {"bad\xFF.mvr", "cut\xC3.mvr", "\xED\xA0\x80.mvr", "\xC0\xAF.mvr"}},
  };
  for (const OrderCase& c : cases) {
    const fs::path folder = mPlugins / c.folder;
    for (const std::string& name : c.expected) PlaceText(folder / name, "");
    for (const std::string& name : c.leftOut) PlaceText(folder / name, "");
    ML::PluginFileList list;
    list.AddFileType(u".mvr");
    list.ScanDirectory(LoadingTest::U16(folder), false);
    EXPECT_EQ(RelativePaths(list, folder), c.expected) << c.folder;
  }
}

TEST_F(ScanTest, TypesThatFoldAlikeEachTakeTheirFiles) {
  for (const char* name : {"b.MVR", "a.mvr", "c.dll"}) PlaceText(mPlugins / name, "");
  ML::PluginFileList list;
  for (const char16_t* type : {u".mvr", u".DLL", u".MVR"}) list.AddFileType(type);
  list.ScanDirectory(LoadingTest::U16(mPlugins), false);
  EXPECT_EQ(RelativePaths(list, mPlugins),
            (std::vector<std::string>{"a.mvr", "b.MVR", "c.dll", "a.mvr", "b.MVR"}));
}

TEST_F(ScanTest, ListingDescribesWhatLinksLeadToAndLeavesOutDanglingOnes) {
  PlaceText(mPlugins / "b.txt", "");
  fs::create_directory(mPlugins / "A");
  fs::create_symlink(mPlugins / "b.txt", mPlugins / "link.mvr");
  fs::create_directory_symlink(mPlugins / "A", mPlugins / "c");
  fs::create_symlink(mPlugins / "missing", mPlugins / "dangling.mvr");

  XKT::OpenDirectory folder(LoadingTest::U16(mPlugins));
  XKT::DirectoryListing listing;
  ASSERT_TRUE(folder.Read(listing));
  const std::vector<XKT::DirectoryListing::Entry>& entries = listing.Entries();
  std::vector<std::pair<std::string, bool>> seen;
  for (const XKT::DirectoryListing::Entry& entry : entries)
    seen.emplace_back(kelpcore::utility::UTF16to8(listing.Name(entry)), entry.isDirectory);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"A", true}, {"b.txt", false}, {"c", true}, {"link.mvr", false}}));
  struct stat target;
  ASSERT_EQ(stat((mPlugins / "b.txt").c_str(), &target), 0);
  EXPECT_EQ(entries[3].identity,
            (XKT::FileIdentity{static_cast<uint64_t>(target.st_dev), static_cast<uint64_t>(target.st_ino)}));
  EXPECT_EQ(entries[2].identity, entries[0].identity);

  // A file is not a folder: nothing to open, nothing listed (and the
  // listing read before is emptied).
  XKT::OpenDirectory file(LoadingTest::U16(mPlugins / "b.txt"));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Read(listing));
  EXPECT_TRUE(listing.Entries().empty());
}

TEST_F(ScanTest, EntriesCarryTheFileTimeAndMissingFoldersYieldNothing) {
  const fs::path file = mPlugins / "A.mvr";
  PlaceText(file, "");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  ML::PluginFileList list;
  list.AddFileType(u".mvr");
  list.ScanDirectory(LoadingTest::U16(mPlugins), false);
  list.ScanDirectory(LoadingTest::U16(mPlugins / "missing"), true);
  list.ScanDirectory(u"", true);
  ASSERT_EQ(list.files.size(), 1u);
  // 1700000000 s after 1970 in 100 ns steps after 1601.
  EXPECT_EQ(list.files[0].lastWriteTime, (1700000000ULL + 11644473600ULL) * 10000000ULL + 1234567ULL);
}

// A name that is not UTF-8 cannot be named in a UTF-16 path: the file is
// left out, with a line on the trace that shows its bytes escaped.
TEST_F(ScanTest, NameThatIsNotUtf8IsLeftOutWithATraceLine) {
  PlaceText(mPlugins / "Good.mvr", "");
  PlaceText(mPlugins / "Bad\xff\n.mvr", "");
  const fs::path trace = mDir.Path() / "trace.txt";
  Host::SetSetting(Host::Setting::TraceFile, trace.string());
  ML::PluginFileList list;
  list.AddFileType(u".mvr");
  list.ScanDirectory(LoadingTest::U16(mPlugins), false);
  Host::ClearSetting(Host::Setting::TraceFile);
  EXPECT_EQ(RelativePaths(list, mPlugins), std::vector<std::string>{"Good.mvr"});
  EXPECT_EQ(ReadText(trace),
            "PlugHarbor: file skipped, its name is not valid UTF-8: " + mPlugins.string() + "/Bad\\xff\\x0a.mvr\n");
}

// A tree far deeper than a process may have open files: every module is
// found, and the deepest one can be opened by the path the scan gives.
TEST_F(ScanTest, DeepTreesAreWalkedUnderALowOpenFileLimit) {
  constexpr int kDepth = 1500;
  constexpr int kEvery = 250;
  std::string folder = mPlugins.string();
  std::vector<std::string> folders;
  for (int level = 0; level <= kDepth; ++level) {
    if (level > 0) {
      folder += "/d";
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << level;
      folders.push_back(folder);
    }
    if (level % kEvery == 0) PlaceText(folder + "/M" + std::to_string(level) + ".mvr", "");
  }

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit low = {64, 64};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(100);
    ML::PluginFileList list;
    list.AddFileType(u".mvr");
    list.ScanDirectory(LoadingTest::U16(mPlugins), true);
    if (list.files.empty()) _exit(0);
    const int deepest = open(kelpcore::utility::UTF16to8(list.files.back().path).c_str(), O_RDONLY);
    _exit(deepest >= 0 ? static_cast<int>(list.files.size()) : 101);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDepth / kEvery + 1);

  // Taken down from the bottom: a recursive removal would hold a folder
  // open per level.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(*it, ignored)) fs::remove(entry.path(), ignored);
    rmdir(it->c_str());
  }
}

TEST_F(ScanTest, RootScanLogsItsLinesWithoutOneTrailingSeparator) {
  ML::ResetPluginLoaderLog(u"");
  std::vector<UTF16String> notLoaded;
  ML::LoadPlugins(notLoaded, LoadingTest::U16(mPlugins) + u"/", {}, {});
  ML::LoadPlugins(notLoaded, LoadingTest::U16(mPlugins) + u"//", {}, {});
  const std::string root = mPlugins.string();
  EXPECT_EQ(Log(),
            "-------- Plugin Loading Log ------------\n\n"
            "Loading from root path: " + root + "\n"
            "Clearing the plugin cache from the registry\n\n"
            "Scanning for the following file types: *.mvrp, *.mvr, *.dll, *.tzx, *.q7f\n\n"
            "Scanning " + root + " and sub-directories\n\n"
            // Clearing a cache that does not exist creates nothing, so the
            // version is still missing the second time.
            "Loading from root path: " + root + "/\n"
            "Clearing the plugin cache from the registry\n\n"
            "Scanning for the following file types: *.mvrp, *.mvr, *.dll, *.tzx, *.q7f\n\n"
            "Scanning " + root + "/ and sub-directories\n\n");
}

}  // namespace
}  // namespace loadingtest
