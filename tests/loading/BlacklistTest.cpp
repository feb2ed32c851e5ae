// The plug-in blacklist (files of each root, host entries, process-wide),
// the load-last names, the only-names filter, and the format blacklist.
// The blacklists only grow within a process, so every name here is unique
// to its test.
#include "LoadingHarness.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PlugHarbor/PluginLoading.h"
#include "PluginBlacklist.h"
#include "ScriptedFactory.h"
#include "kelpcore/Text.h"

namespace loadingtest {
namespace {

using BlacklistTest = LoadingTest;
using Names = std::vector<std::string>;

std::vector<UTF16String> U16Names(const Names& names) {
  std::vector<UTF16String> out;
  for (const std::string& name : names) out.push_back(kelpcore::utility::UTF8to16(name));
  return out;
}

TEST_F(BlacklistTest, RootFilesBlockTheirEntriesInThisAndLaterRoots) {
  const std::string longLine(1500, 'x');
  PlaceText(mPlugins / "Blacklist.txt",
            "bf-A.mvr\n\nbf-B.mvr \r\nbf-C.mvr\r\n" + longLine + "\nbf-D.mvr\nbf-");
  PlaceText(mPlugins / "Blacklist Studio.txt", "bf-E.mvr");
  PlaceText(mPlugins / "Blacklist Other.txt", "bf-F.mvr");
  const std::filesystem::path later = Folder("Later");
  for (const char* name : {"bf-A.mvr", "bf-B.mvr", "bf-C.mvr", "bf-D.mvr", "bf-E.mvr", "bf-F.mvr"}) {
    PlaceText(mPlugins / name, "");
    PlaceText(later / name, "");
  }
  const size_t before = ML::PluginBlacklist().size();

  ML::ResetPluginLoaderLog(u"");
  std::vector<UTF16String> notLoaded;
  ML::LoadPlugins(notLoaded, U16(mPlugins), {}, {});
  ML::LoadPlugins(notLoaded, U16(later), {}, {});

  // The trailing space keeps B loaded; the over-long line gives its first
  // 1023 bytes and the lines after it still count.
  EXPECT_EQ(LoadedFileNames(Log()), (Names{"bf-B.mvr", "bf-F.mvr", "bf-B.mvr", "bf-F.mvr"}));
  const std::vector<UTF16String> added(ML::PluginBlacklist().begin() + static_cast<long>(before),
                                       ML::PluginBlacklist().end());
  EXPECT_EQ(added, (std::vector<UTF16String>{u"bf-A.mvr", u"bf-B.mvr ", u"bf-C.mvr",
                                             UTF16String(1023, u'x'), u"bf-D.mvr", u"bf-",
                                             u"bf-E.mvr"}));
}

// Names in a case are "A", "B", "C": the files <prefix>A.mvr and so on of
// the case's own root, whose sub-folder holds a second <prefix>A.mvr.
struct ListCase {
  const char* prefix;
  Names loadLast;
  Names blacklisted;  // given by the host
  Names only;
  Names loaded;
};

TEST_F(BlacklistTest, LoadLastThenBlacklistThenOnlyNames) {
  const ListCase cases[] = {
      // The first match of each load-last name moves, in the names' order.
      {"ll1-", {"C", "A", "none"}, {}, {}, {"B", "A", "C", "A"}},
      // A load-last file that is blacklisted is dropped, in every folder.
      {"ll2-", {"B", "A"}, {"A"}, {}, {"C", "B"}},
      // Only-names keep the present order.
      {"ll3-", {"A"}, {}, {"A", "C"}, {"C", "A", "A"}},
      // Only-names that match nothing load nothing.
      {"ll4-", {}, {}, {"none"}, {}},
  };
  for (const ListCase& c : cases) {
    const auto named = [&c](const Names& names) {
      Names out;
      for (const std::string& name : names) out.push_back(c.prefix + name + ".mvr");
      return out;
    };
    const std::filesystem::path root = Folder(c.prefix);
    for (const std::string& name : named({"A", "B", "C"})) PlaceText(root / name, "");
    PlaceText(root / "sub" / named({"A"})[0], "");
    ML::AddPluginsToBlacklist(U16Names(named(c.blacklisted)));

    ML::ResetPluginLoaderLog(u"");
    std::vector<UTF16String> notLoaded;
    ML::LoadPlugins(notLoaded, U16(root), U16Names(named(c.loadLast)), U16Names(named(c.only)));
    EXPECT_EQ(LoadedFileNames(Log()), named(c.loaded)) << c.prefix;
  }
}

struct FormatCase {
  const char* fileName;
  const char* entry;
  Names indexesAsked;
};

TEST_F(BlacklistTest, FormatEntriesBlockOneIndexOfOneFile) {
  // The factory answers 1, 1, 2 for every file but fmt-C.mvr (1, 2).
  const FormatCase cases[] = {
      {"fmt-A.mvr", "fmt-A.mvr.0", {}},  // index 0 blocked: the factory is not asked at all
      {"fmt-B.mvr", "fmt-B.mvr.1", {"0", "2"}},  // passed over after status 1
      {"fmt-C.mvr", "fmt-C.mvr.2", {"0", "1"}},  // the turn ended with status 2 anyway
      {"fmt-D.mvr", "/some/folder/fmt-D.mvr.1", {"0", "2"}},  // the entry's file part counts
      {"fmt-E.mvr", "fmt-E.mvr.x", {"0", "1", "2"}},  // an index that is not a number
      {"fmt-F.mvr", "fmt-F", {"0", "1", "2"}},        // no "."
      {"fmt-G.mvr", "fmt-G.mvr", {"0", "1", "2"}},    // the extension is no index
      {"fmt-H.mvr", "fmt-h.mvr.0", {"0", "1", "2"}},  // the name compares exactly
  };
  FactoryScript script;
  script.otherStatuses = {1, 1, 2};
  script.statuses = {{u"fmt-C.mvr", {1, 2}}};
  const auto factory = RegisterScriptedFactory(TestGuid(1), "F", script);
  ML::ResetPluginLoaderLog(u"");
  for (const FormatCase& c : cases) {
    const std::filesystem::path file = Folder(std::string(c.fileName) + "-root") / c.fileName;
    PlaceModule(file);
    ML::AddPluginFormatsToBlacklist({kelpcore::utility::UTF8to16(c.entry)});
    factory->calls.clear();

    std::vector<UTF16String> notLoaded;
    ML::LoadPlugins(notLoaded, U16(file.parent_path()), {}, {});
    Names asked;
    const std::string recognize = std::string("recognize ") + c.fileName + " ";
    for (const std::string& call : factory->calls)
      if (call.starts_with(recognize)) asked.push_back(call.substr(recognize.size()));
    EXPECT_EQ(asked, c.indexesAsked) << c.entry;
  }
  // The file whose only index was blocked is not recognised.
  EXPECT_NE(FileBlock(Log(), "fmt-A.mvr").find("No loaders recognized this plugin"), std::string::npos);
}

}  // namespace
}  // namespace loadingtest
