// Whole hosts built against libplugharbor.so: two of them loading the same
// folders into the same store at once, each on a thread that blocks every
// signal.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <filesystem>

#include "LoadingHarness.h"
#include "TextCounts.h"

extern char** environ;

namespace loadingtest {
namespace {

// Starts hosts as child processes that share the sandbox's plug-in folder and registry stores; a
// documents folder per host keeps their logs apart.
class ProcessesTest : public LoadingTest {
 protected:
  // Starts the host with the sandbox's settings and its own documents folder.
  pid_t StartHost(const std::string& documents) {
    std::vector<std::string> env = {
        "PLUGHARBOR_PLUGINS_LOCALIZED=" + mPlugins.string(),
        "PLUGHARBOR_PLUGINS_NONLOCALIZED=",
        "PLUGHARBOR_DOCUMENTS_DIR=" + Folder(documents).string() + "/",
        "PLUGHARBOR_USER_REGISTRY=" + (mDir.Path() / "user-registry.sqlite").string(),
        "PLUGHARBOR_MACHINE_REGISTRY=" + (mDir.Path() / "machine-registry.sqlite").string(),
        "PLUGHARBOR_ALL_USER_PLUGINS_DIR=" + (mDir.Path() / "none").string(),
        "PLUGHARBOR_USER_PLUGINS_DIR=" + (mDir.Path() / "none").string(),
        "PLUGHARBOR_APPLICATION_TYPE=1",
        "PLUGHARBOR_LANGUAGE=en_US",
        "PLUGHARBOR_TRACE_FILE=/dev/null"};
    // The rest of the environment is inherited, except entries with the 11-character prefix: they
    // could contradict the list above, and SetUp's load marker variable is one of them.
    for (char** entry = environ; *entry; ++entry)
      if (std::string_view(*entry).substr(0, 11) != "PLUGHARBOR_") env.emplace_back(*entry);
    // envp points into the strings of env, so env must be complete by now; a later push_back could
    // move the strings and leave dangling pointers.
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::string(PLUGHARBOR_TEST_BIN_DIR) + "/loading_host";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string HostLog(const std::string& documents) const {
    return ReadText(mDir.Path() / documents / "Plugin Loading.log");
  }
};

using phtest::Count;

TEST_F(ProcessesTest, TwoHostsLoadTheSameFoldersIntoOneStoreAtOnce) {
  constexpr int kFiles = 150;
  // Three subfolders get 50 files each. The names stay unique across the folders because a file
  // key is looked up by file name, without the folder.
  for (int i = 0; i < kFiles; ++i) PlaceModule(mPlugins / ("sub" + std::to_string(i % 3)) / ("P" + std::to_string(i) + ".mvr"));
  WriteCacheVersion();
  XKT::ResetRegistryStores();  // the hosts are the store's only users now

  const pid_t first = StartHost("DocumentsA");
  // Both are started before either is waited for; waiting in between would run them one after the
  // other.
  const pid_t second = StartHost("DocumentsB");
  ASSERT_EQ(Wait(first), 0);
  ASSERT_EQ(Wait(second), 0);
  // Either host may find a file already cached by the other, so the log is checked for its file
  // count and for failures, not for where a file came from.
  for (const char* documents : {"DocumentsA", "DocumentsB"}) {
    const std::string log = HostLog(documents);
    EXPECT_EQ(LoadedFileNames(log).size(), static_cast<size_t>(kFiles)) << documents;
    EXPECT_EQ(Count(log, "Load from disk failed"), 0u) << documents;
  }
  for (int i = 0; i < kFiles; ++i) {
    const UTF16String name = U16("P" + std::to_string(i) + ".mvr");
    EXPECT_EQ(Value(name, u"Ignore"), 0) << i;
    EXPECT_EQ(SubKeys(name), (std::vector<std::string>{"Host Module"})) << i;
  }

  // A third start takes every file from the cache.
  ASSERT_EQ(Wait(StartHost("DocumentsC")), 0);
  const std::string log = HostLog("DocumentsC");
  EXPECT_EQ(Count(log, "The plugin was successfully loaded from the registry."), static_cast<size_t>(kFiles));
  EXPECT_EQ(Count(log, "Loading from disk..."), 0u);
}

// Two hosts of one prefix on one store and one documents folder, started
// close together again and again: each writes a whole log of its own (one
// the usual file, the other the numbered one beside it), and neither cuts
// the other's short or mixes lines into it.
TEST_F(ProcessesTest, TwoHostsWithOneDocumentsFolderEachWriteAWholeLog) {
  constexpr int kFiles = 200;
  constexpr int kRounds = 6;
  int overlapped = 0;
  for (int i = 0; i < kFiles; ++i) PlaceModule(mPlugins / ("L" + std::to_string(i) + ".mvr"));
  WriteCacheVersion();
  XKT::ResetRegistryStores();
  const std::string header = "-------- Plugin Loading Log ------------\n\n";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const pid_t first = StartHost("Shared");
    usleep(static_cast<useconds_t>(round * 1000));
    const pid_t second = StartHost("Shared");
    ASSERT_EQ(Wait(first), 0);
    ASSERT_EQ(Wait(second), 0);
    std::vector<std::string> logs = {HostLog("Shared")};
    const std::string numbered = ReadText(mDir.Path() / "Shared" / "Plugin Loading (2).log");
    // Hosts that did not overlap both wrote the usual log, one after the other.
    if (!numbered.empty() && Count(numbered, "Loading /") > 0) {
      logs.push_back(numbered);
      ++overlapped;
    }
    for (const std::string& log : logs) {
      EXPECT_EQ(log.rfind(header, 0), 0u);
      EXPECT_EQ(Count(log, header), 1u);
      EXPECT_EQ(LoadedFileNames(log).size(), static_cast<size_t>(kFiles));
      EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
    }
    std::filesystem::remove(mDir.Path() / "Shared" / "Plugin Loading (2).log");
  }
  // The first rounds start the hosts within a few milliseconds of each
  // other, well inside a load of this many files.
  EXPECT_GT(overlapped, 0);
}

TEST_F(ProcessesTest, AHostKilledWhileLoadingLeavesEachFileKeyAbsentOrComplete) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) PlaceModule(mPlugins / ("K" + std::to_string(i) + ".mvr"));
  WriteCacheVersion();
  XKT::ResetRegistryStores();

  const pid_t host = StartHost("Documents");
  // The exact moment does not matter: a host killed early leaves no keys, one already finished
  // leaves all of them, and the checks accept both. The pid stays valid for kill because Wait has
  // not reaped it yet.
  usleep(40 * 1000);  // somewhere in the middle of the files, on most machines
  kill(host, SIGKILL);
  Wait(host);
  XKT::ResetRegistryStores();
  int complete = 0;
  for (int i = 0; i < kFiles; ++i) {
    const UTF16String name = U16("K" + std::to_string(i) + ".mvr");
    XKT::RegistryKey key;
    if (!OpenFileKey(name, key)) continue;
    // A key that is present must have all five values. Value gives -1 for one that cannot be read;
    // what they hold is not checked.
    for (const char16_t* value : {u"Ignore", u"DoNotCache", u"DateLow", u"DateHigh", u"HasPipl"})
      EXPECT_NE(Value(name, value), -1) << i;
    EXPECT_EQ(SubKeys(name), (std::vector<std::string>{"Host Module"})) << i;
    ++complete;
  }
  // The test can pass with any number from 0 to 300, so the recorded count is what tells whether
  // the kill came midway.
  RecordProperty("complete_file_keys", complete);
}

}  // namespace
}  // namespace loadingtest
