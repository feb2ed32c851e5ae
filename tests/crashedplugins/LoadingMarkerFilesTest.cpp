// Loading markers on disk: their text, the files of running and ended
// processes, and what is removed on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Posix/LoadingMarkerFiles.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The path holds non-ASCII letters and a line break, which the encoding must carry unharmed. "Neu"
// is plain ASCII, so the tests can find it in the encoded bytes and cut or change them there.
const ML::LoadingMarker kMarker{4242, 0x01DA0000ABCDEF12ull, u"Software\\Base\\PluginCache.32\\en_US\\",
                                u"/plug-ins/Gr\u00FC\u00DFe\nNeu.mvr"};

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary stream closes at the end of the statement, so the bytes can be read from the file
// as soon as this returns.
void PlaceFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// `bytes` written over the start of `earlier`.
std::string Overwrite(std::string earlier, const std::string& bytes) {
  // What lies beyond the new bytes stays: "abcdef" overwritten with "XY" gives "XYcdef". Bytes
  // longer than the earlier text replace all of it.
  earlier.replace(0, std::min(bytes.size(), earlier.size()), bytes);
  return earlier;
}

TEST(LoadingMarkerText, RoundTripsAndRefusesAnythingButOneCompleteMarker) {
  const std::string bytes = ML::EncodeLoadingMarker(kMarker);
  EXPECT_EQ(ML::DecodeLoadingMarker(bytes), kMarker);
  ML::LoadingMarker longer = kMarker;
  longer.filePath += u"/and/a/longer/path/than/the/first/one.mvr";
  EXPECT_EQ(ML::DecodeLoadingMarker(Overwrite(ML::EncodeLoadingMarker(longer), bytes)), kMarker)
      << "the tail of an earlier, longer marker does not count";

  // The length stays the same, so only a check of the content can tell this text from a good one.
  std::string changed = bytes;
  changed[bytes.find("Neu")] = 'M';
  // Each entry is a state that must not decode. The one cut short over a longer marker looks like
  // a write that stopped nine bytes early: the old marker's tail fills the gap, so a missing end
  // does not show as a short file.
  const struct {
    const char* what;
    std::string bytes;
  } broken[] = {
      {"empty", ""},
      {"unmade", Overwrite(bytes, std::string(1, '\0'))},
      {"cut short by one byte", bytes.substr(0, bytes.size() - 1)},
      {"cut short in the path", bytes.substr(0, bytes.find("Neu"))},
      {"cut short over a longer one", Overwrite(ML::EncodeLoadingMarker(longer), bytes.substr(0, bytes.size() - 9))},
      {"a changed byte", changed},
      {"another text", "PlugHarbor loading marker 1" + std::string(6, '\0')},
  };
  for (const auto& item : broken) EXPECT_FALSE(ML::DecodeLoadingMarker(item.bytes)) << item.what;
}

class LoadingMarkerFilesTest : public ::testing::Test {
 protected:
  // Only the path is given here. The folder does not exist until a test or the library makes it,
  // and each test gets a fresh temporary directory.
  fs::path Folder() const { return mDir.Path() / "store.sqlite-loading"; }
  phtest::TempDir mDir;
};

TEST_F(LoadingMarkerFilesTest, OwnFileHoldsTheLatestMarkerAndIsRemovedWithItsObject) {
  {
    // The inner block ends this object's life before the last check, which expects its file to be
    // gone.
    ML::OwnLoadingMarkerFile own(Folder().string());
    EXPECT_FALSE(fs::exists(Folder())) << "nothing is made before the first marker";
    ASSERT_TRUE(own.Write(ML::EncodeLoadingMarker(kMarker)));
    // The second marker is shorter than the first, so the file must decode to the new one whatever
    // the first write left behind it.
    ML::LoadingMarker shorter = kMarker;
    shorter.filePath = u"/a.mvr";
    ASSERT_TRUE(own.Write(ML::EncodeLoadingMarker(shorter)));
    const std::vector<std::string> names = FileNames(Folder());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with(std::to_string(getpid()) + ".")) << names[0];
    std::ifstream file(Folder() / names[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ML::DecodeLoadingMarker(bytes), shorter);
    // A file whose writer runs is not read, here through another open file.
    EXPECT_TRUE(ML::ReadMarkersOfEndedProcesses(Folder().string()).empty());
    // After Clear nothing in the file may decode as a marker, although the object still lives;
    // this is the state between two plug-in files.
    own.Clear();
    std::ifstream cleared(Folder() / names[0], std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(cleared)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(ML::DecodeLoadingMarker(after));
  }
  EXPECT_TRUE(FileNames(Folder()).empty());
}

TEST_F(LoadingMarkerFilesTest, MarkerOfAProcessIsTakenOnlyOnceItHasEnded) {
  // The child reports through ready that its marker is written, and then blocks on release.
  // Nothing is ever written to release, so the child still runs when the parent looks at the
  // folder.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ML::OwnLoadingMarkerFile own(Folder().string());
    const bool written = own.Write(ML::EncodeLoadingMarker(kMarker));
    char byte = written ? '1' : '0';
    static_cast<void>(write(ready[1], &byte, 1));
    static_cast<void>(read(release[0], &byte, 1));
    // _exit skips the destructors and exit handlers that the child copied from the test program at
    // the fork.
    _exit(0);
  }
  // With the parent's write end closed, the read below returns 0 instead of waiting for ever if
  // the child dies before it reports.
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, '1');

  EXPECT_TRUE(ML::ReadMarkersOfEndedProcesses(Folder().string()).empty()) << "its writer still runs";
  ASSERT_EQ(FileNames(Folder()).size(), 1u);

  // SIGKILL gives the child no chance to run the destructor that would remove its file, so the
  // marker is left as after a real crash.
  kill(child, SIGKILL);
  int status = 0;
  // kill only sends the signal. Waiting makes sure that the child has ended before its marker is
  // looked for.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  close(release[1]);
  const std::vector<ML::LeftLoadingMarker> left = ML::ReadMarkersOfEndedProcesses(Folder().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].marker, kMarker);
  EXPECT_EQ(fs::path(left[0].file).parent_path(), Folder());
  EXPECT_EQ(ML::ReadMarkersOfEndedProcesses(Folder().string()).size(), 1u) << "reading takes nothing away";
  // Removal is a step of its own for the caller, who can first act on the marker and lose nothing
  // if it is interrupted before that.
  ML::RemoveLoadingMarkerFile(left[0].file);
  EXPECT_TRUE(FileNames(Folder()).empty());
}

TEST_F(LoadingMarkerFilesTest, FilesOfEndedProcessesWithoutACompleteMarkerGoAndOtherFilesStay) {
  fs::create_directories(Folder());
  // The mode is set outright because the umask could leave the folder writable for others, and its
  // markers would then not be read.
  fs::permissions(Folder(), fs::perms::owner_all);
  const std::string bytes = ML::EncodeLoadingMarker(kMarker);
  PlaceFile(Folder() / "100.aaaaaa", Overwrite(bytes, std::string(1, '\0')));  // ended between two files
  PlaceFile(Folder() / "101.bbbbbb", bytes.substr(0, bytes.size() / 2));   // ended while writing
  PlaceFile(Folder() / "102.cccccc", bytes);                               // ended while loading
  PlaceFile(Folder() / "notes.txt", "");                                    // not a marker file
  PlaceFile(Folder() / "103.toolongname", "");
  PlaceFile(Folder() / "105.eeeeee", "");
  // The name has the form of a marker file, but it is a directory and has to stay.
  fs::create_directories(Folder() / "104.dddddd");

  const std::vector<ML::LeftLoadingMarker> left = ML::ReadMarkersOfEndedProcesses(Folder().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].file, (Folder() / "102.cccccc").string());
  // 100, 101 and 105 are gone, as they hold no complete marker. 102 stays because reading does not
  // remove a good one, and the rest because they are no marker files.
  EXPECT_EQ(FileNames(Folder()), (std::vector<std::string>{"102.cccccc", "103.toolongname", "104.dddddd", "notes.txt"}));
  EXPECT_TRUE(ML::ReadMarkersOfEndedProcesses((mDir.Path() / "missing").string()).empty());
  EXPECT_TRUE(ML::ReadMarkersOfEndedProcesses("").empty());
}

// Records that change what a start does count only when they are this
// user's: a folder others may write in, or of another user, is neither read
// nor written, and a record of another user in this user's folder is passed
// over (and left where it is).
TEST_F(LoadingMarkerFilesTest, OnlyThisUsersRecordsInAFolderOfItsOwnCount) {
  constexpr uid_t kOtherUser = 65534;
  const std::string bytes = ML::EncodeLoadingMarker(kMarker);
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    mode_t folderMode;
    bool foreignFolder;
    bool foreignRecord;
    // The number of markers a read must return: 1 only where both folder and record are the user's
    // own and nobody else may write in the folder.
    size_t honoured;
  } cases[] = {
      {"the user's folder and record", false, 0700, false, false, 1},
      {"a folder others may write in", false, 0777, false, false, 0},
      {"a folder its group may write in", false, 0770, false, false, 0},
      {"a folder of another user", true, 0700, true, false, 0},
      {"a record of another user", true, 0700, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;  // chown needs root
    // Each case starts from a new folder, so no owner or mode of the case before carries over.
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    PlaceFile(Folder() / "102.cccccc", bytes);
    if (c.foreignRecord) {
      ASSERT_EQ(chown((Folder() / "102.cccccc").c_str(), kOtherUser, kOtherUser), 0);
    }
    if (c.foreignFolder) {
      ASSERT_EQ(chown(Folder().c_str(), kOtherUser, kOtherUser), 0);
    }
    // An explicit chmod gives the exact mode of the case, whatever the umask took away when the
    // folder was made.
    ASSERT_EQ(chmod(Folder().c_str(), c.folderMode), 0);
    EXPECT_EQ(ML::ReadMarkersOfEndedProcesses(Folder().string()).size(), c.honoured);
    EXPECT_TRUE(fs::exists(Folder() / "102.cccccc")) << "nothing of the folder is removed";

    ML::OwnLoadingMarkerFile own(Folder().string());
    // Another user's record does not stop this user from writing in a folder of its own: that case
    // reads 0 markers, yet Write succeeds. In the other cases reading and writing are allowed or
    // refused together.
    EXPECT_EQ(own.Write(bytes), c.honoured == 1 || c.foreignRecord) << own.Failure();
    if (c.folderMode != 0700 || c.foreignFolder) {
      EXPECT_EQ(own.Failure().rfind("the folder is not this user's alone: ", 0), 0u) << own.Failure();
    }
  }
}

// A folder the library makes is the user's alone, parents included.
TEST_F(LoadingMarkerFilesTest, FolderIsMadeForTheUserAlone) {
  const fs::path folder = mDir.Path() / "config" / "PlugHarbor" / "registry.sqlite-loading";
  // With a umask of 0 the modes checked below come from the library alone; a strict umask could
  // hide a mode that is too wide. The old mask is put back before the checks.
  const mode_t oldMask = umask(0);
  ML::OwnLoadingMarkerFile own(folder.string());
  EXPECT_TRUE(own.Write(ML::EncodeLoadingMarker(kMarker))) << own.Failure();
  umask(oldMask);
  for (const fs::path& made : {folder, folder.parent_path(), folder.parent_path().parent_path()})
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
}

TEST_F(LoadingMarkerFilesTest, FolderThatCannotBeMadeLeavesNoMarkerAndSaysWhy) {
  PlaceFile(Folder(), "a file where the folder would be");
  ML::OwnLoadingMarkerFile own(Folder().string());
  EXPECT_FALSE(own.Write(ML::EncodeLoadingMarker(kMarker)));
  EXPECT_NE(own.Failure().find("cannot create the folder"), std::string::npos) << own.Failure();
  // Clear must also be callable when no marker was ever written.
  own.Clear();

  // An empty folder path is refused with a reason too.
  ML::OwnLoadingMarkerFile nowhere("");
  EXPECT_FALSE(nowhere.Write(ML::EncodeLoadingMarker(kMarker)));
  EXPECT_FALSE(nowhere.Failure().empty());
}

}  // namespace
