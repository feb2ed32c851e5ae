#include <gtest/gtest.h>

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
  void SetUp() override { phtest::UseSandboxSettings(mDir); }
  void TearDown() override { ML::ClosePluginLoaderLog(); }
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

TEST_F(PluginLoaderLogTest, UnopenableFileDropsWritesAndKeepsThePrefix) {
  Host::SetSetting(Host::Setting::DocumentsDir, (mDir.Path() / "missing" / "folder").string());
  ML::ResetPluginLoaderLog(u"X");
  ML::WritePluginLoaderLog(u"dropped");
  ML::WritePluginLoaderLogLineEnd();
  EXPECT_EQ(ML::PluginLoaderLogNamePrefix(), u"X");
  EXPECT_FALSE(std::filesystem::exists(mDir.Path() / "missing"));
}

TEST_F(PluginLoaderLogTest, WithoutDocumentsFolderTheLogIsRelative) {
  Host::SetSetting(Host::Setting::DocumentsDir, "");
  EXPECT_EQ(ML::PluginLoaderLogPath(u"Edit"), u"EditPlugin Loading.log");
}

}  // namespace
