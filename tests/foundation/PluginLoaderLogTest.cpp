#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Host/Settings.h"
#include "LoaderLog.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PluginLoaderLog.h"
#include "TestEnvironment.h"
#include "kelpcore/Text.h"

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

TEST_F(PluginLoaderLogTest, MissingFolderIsCreatedForTheUserAloneAndNamedOnTheTrace) {
  const std::filesystem::path folder = mDir.Path() / "fresh" / "home" / "Documents";
  Host::SetSetting(Host::Setting::DocumentsDir, folder.string());
  const mode_t oldMask = umask(022);
  ML::ResetPluginLoaderLog(u"Edit");
  umask(oldMask);
  EXPECT_EQ(ReadFile(folder / "EditPlugin Loading.log"), kHeaderBlock);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(folder.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "each parent made is the user's alone too";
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

// Lines given in pieces: the file gets what the joined text converted as a
// whole gives, line ends included, and has it when the call returns. The
// lengths go round the eight- and sixteen-unit steps of the ASCII copy,
// with a non-ASCII unit at the edges of a step, and past the stack buffer.
TEST_F(PluginLoaderLogTest, LineInPiecesIsWrittenWholeAsTheJoinedTextConverts) {
  struct Case {
    const char* what;
    std::vector<std::u16string> pieces;
    int lineEnds;
  };
  const std::u16string longAscii(3000, u'a');
  const std::vector<Case> cases = {
      {"ascii prefix and path", {u"Loading ", u"/plugins/Blur.tzx"}, 1},
      {"non-ASCII path", {u"Loading ", u"/p/Fl\u00fcgel \u65e5\u672c.tzx", u" from the plugin cache"}, 2},
      {"no line end", {u"a", u"b"}, 0},
      {"empty pieces", {u"", u"", u""}, 3},
      {"last unit of eight", {u"abcdefg\u00e9"}, 1},
      {"first unit past eight", {u"abcdefgh\u0100"}, 1},
      {"last unit of sixteen", {u"abcdefghijklmno\u9000"}, 1},
      {"tail after sixteen", {u"abcdefghijklmnopqrstuvw\u00e0x"}, 1},
      {"seventeen ASCII", {u"abcdefghijklmnopq"}, 1},
      {"surrogate pair split between pieces", {u"note \xd83c", u"\xdfb5 end"}, 1},
      {"lone surrogate", {u"bad \xdc00 unit"}, 1},
      {"longer than the stack buffer", {u"Loading ", longAscii, u".tzx"}, 2},
      {"long and non-ASCII", {longAscii, u"\u00fc"}, 1},
      {"many line ends", {u"x"}, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ML::ResetPluginLoaderLog(u"");
    std::vector<std::u16string_view> views(c.pieces.begin(), c.pieces.end());
    ML::WritePluginLoaderLogLine(views, c.lineEnds);
    std::u16string joined;
    for (const std::u16string& piece : c.pieces) joined += piece;
    const std::string line = kelpcore::utility::UTF16to8(joined) + std::string(c.lineEnds, '\n');
    EXPECT_EQ(ReadFile(Documents() / "Plugin Loading.log"), kHeaderBlock + line);
    // The single text form writes the same bytes.
    ML::ResetPluginLoaderLog(u"");
    ML::WritePluginLoaderLogLine(joined, c.lineEnds);
    EXPECT_EQ(ReadFile(Documents() / "Plugin Loading.log"), kHeaderBlock + line);
  }
}

// Each line is one write: lines of two threads logging at once come out
// whole, never mixed within each other.
TEST_F(PluginLoaderLogTest, LinesOfTwoThreadsDoNotInterleave) {
  ML::ResetPluginLoaderLog(u"");
  constexpr int kLines = 2000;
  const auto logLines = [](std::u16string_view path) {
    for (int i = 0; i < kLines; ++i) ML::LogLine({u"Loading ", path, u" from the plugin cache"});
  };
  std::thread first(logLines, u"/a/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.tzx");
  std::thread second(logLines, u"/b/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.tzx");
  first.join();
  second.join();
  std::istringstream in(ReadFile(Documents() / "Plugin Loading.log").substr(sizeof kHeaderBlock - 1));
  const std::set<std::string> whole = {
      "Loading /a/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.tzx from the plugin cache",
      "Loading /b/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.tzx from the plugin cache"};
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) ASSERT_TRUE(whole.count(line)) << line;
  EXPECT_EQ(lines, 2 * kLines);
}

// What another user (or anything else) may have put where the log goes is
// never written through: a link, a pipe, a folder. The link's target stays
// as it was, the trace says why, and the writes go nowhere.
TEST_F(PluginLoaderLogTest, PlantedLinksPipesAndFoldersAreNotWritten) {
  const std::filesystem::path log = Documents() / "Plugin Loading.log";
  const std::filesystem::path target = mDir.Path() / "victim.txt";
  struct Case {
    const char* what;
    void (*plant)(const std::filesystem::path& log, const std::filesystem::path& target);
    const char* reason;
  };
  const Case cases[] = {
      {"link to a file",
       [](const auto& at, const auto& to) { std::filesystem::create_symlink(to, at); },
       "it is a symbolic link"},
      {"dangling link",
       [](const auto& at, const auto&) { std::filesystem::create_symlink("/nonexistent/x", at); },
       "it is a symbolic link"},
      {"pipe", [](const auto& at, const auto&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, ""},
      {"folder", [](const auto& at, const auto&) { std::filesystem::create_directory(at); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target) << "keep me";
    std::filesystem::remove_all(log);
    const size_t traced = Traced().size();
    c.plant(log, target);
    ML::ResetPluginLoaderLog(u"");
    ML::LogLine({u"Loading ", u"/p/a.tzx"});
    EXPECT_EQ(ReadFile(target), "keep me");
    EXPECT_TRUE(ML::PluginLoaderLogFilePath().empty());
    const std::string trace = Traced().substr(traced);
    EXPECT_EQ(trace.rfind("PlugHarbor: plug-in loading log not written to " + log.string() + ": " + c.reason, 0),
              0u)
        << trace;
  }
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/x"));
}

// A write that fails for good (here: past the largest file the process may
// write) ends the log instead of being tried again and again: the calls
// return and no later line follows the one cut short.
TEST_F(PluginLoaderLogTest, FailedWriteEndsTheLog) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {sizeof kHeaderBlock + 20, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    ML::ResetPluginLoaderLog(u"");
    ML::LogLine({u"Loading ", std::u16string(100, u'a')});
    ML::LogLine(u"a later line");
    ML::WritePluginLoaderLogLineEnd();
    _exit(ML::PluginLoaderLogNamePrefix().empty() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = ReadFile(Documents() / "Plugin Loading.log");
  EXPECT_EQ(log.rfind(kHeaderBlock, 0), 0u);
  EXPECT_EQ(log.find("later"), std::string::npos) << log;
  EXPECT_LE(log.size(), sizeof kHeaderBlock + 20);
}

// A log that another host writes (it holds the file's lock) is left whole:
// this host writes the first numbered log beside it that nobody holds,
// and the trace says so. Once the other host is done, the log is this
// host's again.
TEST_F(PluginLoaderLogTest, HeldLogIsLeftWholeAndTheNextHostWritesANumberedOne) {
  std::filesystem::create_directories(Documents());
  // Another host's log and lock: a descriptor of this test's own.
  const auto hold = [](const std::filesystem::path& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return fd;
  };
  const std::filesystem::path first = Documents() / "EditPlugin Loading.log";
  const std::filesystem::path second = Documents() / "EditPlugin Loading (2).log";
  const int held = hold(first, "the other host's lines\n");
  std::ofstream(second) << "an old second log\n";  // nobody holds it: taken over

  ML::ResetPluginLoaderLog(u"Edit");
  ML::LogLine(u"this host");
  EXPECT_EQ(ReadFile(first), "the other host's lines\n");
  EXPECT_EQ(ReadFile(second), std::string(kHeaderBlock) + "this host\n");
  EXPECT_EQ(kelpcore::utility::UTF16to8(ML::PluginLoaderLogFilePath()), second.string());
  EXPECT_EQ(Traced(), "PlugHarbor: plug-in loading log: " + second.string() + " (" + first.string() +
                          " is being written by another host; process " + std::to_string(getpid()) +
                          " writes this one)\n");

  // While this host holds (2), a third one would write (3).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's descriptors, which this copy shares, keep both locks.
    ML::ClosePluginLoaderLog();
    ML::ResetPluginLoaderLog(u"Edit");
    _exit(ML::PluginLoaderLogFilePath().ends_with(u"EditPlugin Loading (3).log") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  close(held);
  ML::ResetPluginLoaderLog(u"Edit");
  EXPECT_EQ(ReadFile(first), kHeaderBlock);
  EXPECT_EQ(kelpcore::utility::UTF16to8(ML::PluginLoaderLogFilePath()), first.string());
}

// Texts from outside (paths, names) cannot add a line or act on a
// terminal: control characters and the line separators are written
// escaped, so each line stays one line. The fixed texts, backslashes and
// other characters are written as they are.
TEST_F(PluginLoaderLogTest, ControlCharactersInNamesAreWrittenEscaped) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"/p/a\nThe plugin crashed the host.tzx", "/p/a\\nThe plugin crashed the host.tzx"},
      {u"/p/cr\r tab\t.mvr", "/p/cr\\r tab\\t.mvr"},
      {u"/p/\x1b[31mred\x7f\x01.mvr", "/p/\\x1b[31mred\\x7f\\x01.mvr"},
      {std::u16string(u"/p/nul") + u'\0' + u".mvr", "/p/nul\\x00.mvr"},
      {u"/p/c1\u0085 ls\u2028 ps\u2029.mvr", "/p/c1\\u0085 ls\\u2028 ps\\u2029.mvr"},
      {u"/p/back\\slash \u00fc\u00a0.mvr", "/p/back\\slash \xc3\xbc\xc2\xa0.mvr"},
      {std::u16string(2000, u'x') + u"\n", std::string(2000, 'x') + "\\n"},
  };
  for (const auto& [path, written] : cases) {
    SCOPED_TRACE(written);
    ML::ResetPluginLoaderLog(u"");
    ML::LogLine({u"Loading ", path}, 2);
    ML::WritePluginLoaderLog(path);
    EXPECT_EQ(ReadFile(Documents() / "Plugin Loading.log"),
              std::string(kHeaderBlock) + "Loading " + written + "\n\n" + written);
  }
}

TEST_F(PluginLoaderLogTest, WithoutDocumentsFolderTheLogIsRelative) {
  Host::SetSetting(Host::Setting::DocumentsDir, "");
  EXPECT_EQ(ML::PluginLoaderLogPath(u"Edit"), u"EditPlugin Loading.log");
}

}  // namespace
