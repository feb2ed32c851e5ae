#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Host/Settings.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PluginLoaderLog.h"
#include "TestEnvironment.h"

namespace {

constexpr char kHeaderBlock[] = "-------- Plugin Loading Log ------------\n\n";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class PluginLoaderLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phtest::UseSandboxSettings(mDir);
    Host::SetSetting(Host::Setting::TraceFile, mDir.Slash() + "trace.txt");
  }
  void TearDown() override {
    ML::ClosePluginLoaderLog();
    Host::ClearSetting(Host::Setting::TraceFile);
  }
  std::string Traced() const { return ReadFile(mDir.Path() / "trace.txt"); }
  std::filesystem::path Documents() const { return mDir.Path() / "Documents"; }

  phtest::TempDir mDir;
};

TEST_F(PluginLoaderLogTest, FreshLogIsNamedByPrefixAndStartsWithHeader) {
  ML::ResetPluginLoaderLog(u"Edit");
  EXPECT_EQ(ML::PluginLoaderLogNamePrefix(), u"Edit");
  EXPECT_EQ(ReadFile(Documents() / "EditPlugin Loading.log"), kHeaderBlock);
}

TEST_F(PluginLoaderLogTest, PiecesAreWrittenAsUtf8AndFlushedAtOnce) {
  ML::ResetPluginLoaderLog(u"");
  ML::WritePluginLoaderLog(u"Loading ");
  ML::WritePluginLoaderLog(u"/p/Fl\u00fcgel \u65e5\u672c.tzx");
  // Nothing is kept back: the file holds every piece before the line ends.
  EXPECT_EQ(ReadFile(Documents() / "Plugin Loading.log"),
            std::string(kHeaderBlock) + "Loading /p/Fl\xc3\xbcgel \xe6\x97\xa5\xe6\x9c\xac.tzx");
  ML::WritePluginLoaderLogLineEnd();
  EXPECT_EQ(ReadFile(Documents() / "Plugin Loading.log").back(), '\n');
}

TEST_F(PluginLoaderLogTest, SecondResetStartsTheNewRunsLog) {
  ML::ResetPluginLoaderLog(u"");
  ML::WritePluginLoaderLog(u"first run");
  ML::ResetPluginLoaderLog(u"");
  ML::WritePluginLoaderLog(u"second run");
  EXPECT_EQ(ReadFile(Documents() / "Plugin Loading.log"), std::string(kHeaderBlock) + "second run");
}

TEST_F(PluginLoaderLogTest, ResetWithNewPrefixLeavesTheOldFileAndRenamesTheCache) {
  ML::ResetPluginLoaderLog(u"A");
  ML::WritePluginLoaderLog(u"a");
  ML::ResetPluginLoaderLog(u"B");
  EXPECT_EQ(ReadFile(Documents() / "APlugin Loading.log"), std::string(kHeaderBlock) + "a");
  EXPECT_EQ(ReadFile(Documents() / "BPlugin Loading.log"), kHeaderBlock);
  EXPECT_EQ(ML::PluginLoaderLogNamePrefix(), u"B");
}

TEST_F(PluginLoaderLogTest, MissingFolderIsCreatedWithTheUsualModeAndNamedOnTheTrace) {
  const std::filesystem::path folder = mDir.Path() / "fresh" / "home" / "Documents";
  Host::SetSetting(Host::Setting::DocumentsDir, folder.string());
  const mode_t oldMask = umask(022);
  ML::ResetPluginLoaderLog(u"Edit");
  umask(oldMask);
  EXPECT_EQ(ReadFile(folder / "EditPlugin Loading.log"), kHeaderBlock);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(Traced(), "PlugHarbor: plug-in loading log: " + (folder / "EditPlugin Loading.log").string() + "\n");
}

TEST_F(PluginLoaderLogTest, UnwritableLogDropsWritesKeepsThePrefixAndSaysWhy) {
  // A plain file where the folder should be: neither folder nor log can be made.
  std::ofstream(mDir.Path() / "blocker") << "x";
  Host::SetSetting(Host::Setting::DocumentsDir, (mDir.Path() / "blocker" / "Documents").string());
  ML::ResetPluginLoaderLog(u"X");
  ML::WritePluginLoaderLog(u"dropped");
  ML::WritePluginLoaderLogLineEnd();
  EXPECT_EQ(ML::PluginLoaderLogNamePrefix(), u"X");
  const std::string trace = Traced();
  EXPECT_EQ(trace.rfind("PlugHarbor: plug-in loading log not written to " + mDir.Slash() +
                            "blocker/Documents/XPlugin Loading.log: cannot create the folder ",
                        0),
            0u)
      << trace;
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
}

TEST_F(PluginLoaderLogTest, WithoutDocumentsFolderTheLogIsRelative) {
  Host::SetSetting(Host::Setting::DocumentsDir, "");
  EXPECT_EQ(ML::PluginLoaderLogPath(u"Edit"), u"EditPlugin Loading.log");
}

}  // namespace
