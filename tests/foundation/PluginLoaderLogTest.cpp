#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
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
      {"tail after sixteen", {u"abcdefghijklmnopqrstuvw\u0080x"}, 1},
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

// A log that a slow reader drains through a pipe, written by a thread that
// signals keep interrupting (the handler does not restart calls): the open,
// which waits for the late reader, and every write cut short go on, so the
// reader gets each line whole and in order.
TEST_F(PluginLoaderLogTest, InterruptedAndPartialWritesLoseNothing) {
  std::filesystem::create_directories(Documents());
  const std::filesystem::path pipe = Documents() / "Plugin Loading.log";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct sigaction interrupt {}, previous {};
  interrupt.sa_handler = [](int) {};
  sigemptyset(&interrupt.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);

  std::string received;
  std::atomic<bool> readerDone = false;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the writer waits in open meanwhile
    const int fd = open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ADD_FAILURE() << "cannot open the pipe: " << std::strerror(errno);
      readerDone = true;
      return;
    }
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
      if (got < 0) continue;
      received.append(chunk, static_cast<size_t>(got));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    close(fd);
    readerDone = true;
  });
  std::u16string longLine;
  for (int i = 0; i < 40000; ++i) longLine += u"Fl\u00fcgel ";
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    ML::ResetPluginLoaderLog(u"");
    ML::LogLine({u"Loading ", longLine}, 2);
    ML::LogLine({u"Loading ", u"/p/short.tzx"});
    writing = false;
    ML::ClosePluginLoaderLog();
  });
  int signals = 0;
  for (; writing; ++signals) {
    pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  writer.join();
  // A log that never opened leaves the reader waiting for a writer: one
  // that comes and goes lets it end, so the test fails instead of hanging.
  while (!readerDone) {
    if (const int unblock = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); unblock >= 0) close(unblock);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GT(signals, 0);
  const std::string expected = std::string(kHeaderBlock) + "Loading " + kelpcore::utility::UTF16to8(longLine) +
                               "\n\nLoading /p/short.tzx\n";
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

// A write that fails for good (a full disk) ends the log instead of being
// tried again and again: the calls return and later lines are dropped.
TEST_F(PluginLoaderLogTest, FailedWriteEndsTheLog) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_directories(Documents());
  std::filesystem::create_symlink("/dev/full", Documents() / "Plugin Loading.log");
  ML::ResetPluginLoaderLog(u"");
  ML::LogLine({u"Loading ", u"/p/a.tzx"});
  ML::WritePluginLoaderLogLineEnd();
  EXPECT_EQ(ML::PluginLoaderLogNamePrefix(), u"");
}

TEST_F(PluginLoaderLogTest, WithoutDocumentsFolderTheLogIsRelative) {
  Host::SetSetting(Host::Setting::DocumentsDir, "");
  EXPECT_EQ(ML::PluginLoaderLogPath(u"Edit"), u"EditPlugin Loading.log");
}

}  // namespace
