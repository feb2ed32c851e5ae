// What hosts meet around the plug-in cache, with whole hosts built against
// libplugharbor.so: another host loading into the same store while one is
// slow or hung in a plug-in's constructor, two hosts sharing a store and a
// documents folder, an unprivileged user who may not write the store or
// the home, and a disk that fills during a cold start. The cache only saves
// time: in every case each plug-in loads, and the store stays whole.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "HostProcesses.h"
#include "LoadingHarness.h"
#include "StoreFiles.h"
#include "TextCounts.h"

namespace loadingtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using phtest::Count;

bool IntegrityOk(const std::string& store) { return phtest::IntegrityCheck(store) == "ok"; }

// "<prefix><n>.mvr", built by appending (g++ 12 warns falsely on
// "literal" + std::to_string).
std::string FileName(const std::string& prefix, int n) {
  std::string name = prefix;
  name += std::to_string(n);
  name += ".mvr";
  return name;
}

std::string Modules(size_t count) { return "not loaded: 0, modules: " + std::to_string(count) + "\n"; }

class StoreConditionsTest : public LoadingTest {
 protected:
  HostLaunch Launch(const fs::path& plugins, const std::string& documents) const {
    HostLaunch launch;
    launch.plugins = plugins.string();
    launch.documents = Folder(documents).string();
    launch.userStore = Store();
    launch.machineStore = (mDir.Path() / "machine-registry.sqlite").string();
    return launch;
  }
  std::string Store() const { return (mDir.Path() / "user-registry.sqlite").string(); }
  std::string HostLog(const std::string& documents) const {
    return ReadText(mDir.Path() / documents / "Plugin Loading.log");
  }
  void PlaceModules(const fs::path& folder, const std::string& prefix, int count) const {
    for (int i = 0; i < count; ++i) PlaceModule(folder / FileName(prefix, i));
  }
  // Every file key is complete: the decision's values and the module's key.
  void ExpectCached(const std::string& prefix, int count) {
    XKT::ResetRegistryStores();
    for (int i = 0; i < count; ++i) {
      const UTF16String name = U16(FileName(prefix, i));
      for (const char16_t* value : {u"Ignore", u"DoNotCache", u"DateLow", u"DateHigh"})
        EXPECT_NE(Value(name, value), -1) << prefix << i;
      EXPECT_EQ(Value(name, u"Ignore"), 0) << prefix << i;
      EXPECT_EQ(SubKeys(name), (std::vector<std::string>{"Host Module"})) << prefix << i;
    }
  }
  // Waits until `log` holds `what` (at most 20 s).
  bool AwaitLog(const std::string& documents, const std::string& what) const {
    for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
      if (HostLog(documents).find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// A first host is slowed (each constructor takes 400 ms) or hung (its
// first constructor waits for a file) in its cold start; a second host
// started meanwhile on the same store caches its own folder and a one-key
// import goes through while the hung host still holds its file: a writer
// that waited for it would give up after the busy timeout and store
// nothing. Both caches end complete.
TEST_F(StoreConditionsTest, ASecondHostGoesOnWhileTheFirstIsSlowOrHung) {
  struct Case {
    const char* what;
    const char* environment;
  };
  const fs::path release = mDir.Path() / "release";
  const std::string hold = "PLUGHARBOR_TEST_LOAD_HOLD=" + release.string();
  const Case cases[] = {{"slowed", "PLUGHARBOR_TEST_LOAD_DELAY_MS=400"}, {"hung", hold.c_str()}};
  const fs::path slow = Folder("Slow"), fast = Folder("Fast");
  PlaceModules(slow, "S", 8);
  PlaceModules(fast, "F", 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Store());
    fs::remove(release);
    HostLaunch first = Launch(slow, std::string("First-") + c.what);
    first.environment.push_back(c.environment);
    HostProcess firstHost(first);
    ASSERT_TRUE(AwaitLog(std::string("First-") + c.what, "Loading from disk..."));

    HostProcess secondHost(Launch(fast, std::string("Second-") + c.what));
    ASSERT_EQ(secondHost.Wait(60), 0);
    EXPECT_EQ(secondHost.Output(), Modules(60));

    const fs::path reg = mDir.Path() / "one-key.reg";
    std::ofstream(reg) << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Imported]\n"
                          "\"Value\"=dword:00000001\n";
    const std::string import = "PLUGHARBOR_USER_REGISTRY=" + Store() + " " + TestProgram("plugharbor") +
                               " cache import " + reg.string() + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(import.c_str()), 0);
    if (&c == &cases[1]) {
      EXPECT_TRUE(firstHost.Running()) << "the hung host went on";
      ExpectCached("F", 60);  // stored while the first host still hangs
      XKT::RegistryKey imported;
      EXPECT_EQ(imported.Open(XKT::kRegistryRoot_User, u"Software\\Imported"), 0);
    }

    std::ofstream(release) << "go";
    ASSERT_EQ(firstHost.Wait(60), 0);
    EXPECT_EQ(firstHost.Output(), Modules(8));
    ExpectCached("S", 8);
    ExpectCached("F", 60);
    XKT::RegistryKey imported;
    EXPECT_EQ(imported.Open(XKT::kRegistryRoot_User, u"Software\\Imported"), 0);
  }
}

// Two hosts start together, round after round, on one store and one
// documents folder; some files change between rounds. Each round leaves
// the store whole with every file cached, and the shared log made of
// whole lines.
TEST_F(StoreConditionsTest, TwoHostsShareAStoreAndADocumentsFolderInALoop) {
  constexpr int kFiles = 400;
  PlaceModules(mPlugins, "P", kFiles);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (int i = round; i < kFiles; i += 7) PlaceModule(mPlugins / FileName("P", i));
    HostProcess one(Launch(mPlugins, "Documents"));
    HostProcess two(Launch(mPlugins, "Documents"));
    ASSERT_EQ(one.Wait(60), 0);
    ASSERT_EQ(two.Wait(60), 0);
    EXPECT_EQ(one.Output(), Modules(kFiles));
    EXPECT_EQ(two.Output(), Modules(kFiles));
    // Each host's log (a second host writes one of its own beside a held
    // one) is made of whole lines and names every file.
    for (const auto& entry : fs::directory_iterator(mDir.Path() / "Documents")) {
      if (!entry.path().filename().string().starts_with("Plugin Loading")) continue;
      SCOPED_TRACE(entry.path().filename().string());
      const std::string log = ReadText(entry.path());
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);) {
        const bool known = line.empty() || line.starts_with("Loading ") || line.starts_with("The ") ||
                           line.starts_with("This plugin was recognized") || line.starts_with("Scanning ") ||
                           line.starts_with("Clearing the plugin cache") || line.starts_with("-------- Plugin");
        EXPECT_TRUE(known) << "a cut or mixed line: " << line;
      }
      EXPECT_EQ(LoadedFileNames(log).size(), static_cast<size_t>(kFiles));
      EXPECT_EQ(Count(log, "Load from disk failed"), 0u);
    }
    EXPECT_TRUE(IntegrityOk(Store()));
    ExpectCached("P", kFiles);
  }
}

// An unprivileged user whose store is read-only (it holds some of the
// files, cached by another user) or whose home cannot be written (no store
// at all): every plug-in loads, the cached ones from the store, the rest
// from disk; the log and the trace say once why the cache stays in memory,
// and no file of the store changes.
TEST_F(StoreConditionsTest, AnUnprivilegedUserLoadsEveryPluginWithoutAWritableStore) {
  if (const std::string why = WhyNoUnprivilegedHost(); !why.empty()) GTEST_SKIP() << why;
  fs::permissions(mDir.Path(), fs::perms(0755));
  constexpr int kCached = 20, kAll = 30;
  PlaceModules(mPlugins, "U", kCached);
  WriteCacheVersion();
  XKT::ResetRegistryStores();
  HostProcess owner(Launch(mPlugins, "OwnerDocuments"));
  ASSERT_EQ(owner.Wait(60), 0);
  PlaceModules(mPlugins / "new", "N", kAll - kCached);
  fs::permissions(Store(), fs::perms(0644));
  const std::string storeBefore = ReadText(Store());
  const fs::path home = Folder("home");  // root's, 0755

  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string logLine;
    size_t fromDisk;
  };
  const Case cases[] = {
      {"a read-only store", {}, "The plugin cache cannot be written (" + Store() + ": ", kAll - kCached},
      {"a home that cannot be written",
       {"HOME=" + home.string(), "XDG_CONFIG_HOME=", "PLUGHARBOR_USER_REGISTRY="},
       "The plugin cache cannot be used (" + home.string() + "/.config/PlugHarbor/registry.sqlite: ",
       kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string documents = std::string("Documents-") + (&c == cases ? "a" : "b");
    const fs::path folder = Folder(documents);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    HostLaunch launch = Launch(mPlugins, documents);
    launch.unprivileged = true;
    launch.environment = c.environment;
    launch.environment.push_back("PLUGHARBOR_TRACE_FILE=" + (folder / "trace.txt").string());
    HostProcess host(launch);
    ASSERT_EQ(host.Wait(60), 0);
    EXPECT_EQ(host.Output(), Modules(kAll));
    const std::string log = HostLog(documents);
    EXPECT_EQ(Count(log, c.logLine), 1u) << log;
    EXPECT_EQ(Count(log, "Loading from disk..."), c.fromDisk);
    EXPECT_EQ(Count(log, "The plugin was successfully loaded from the registry."), kAll - c.fromDisk);
    EXPECT_EQ(Count(log, "Load from disk failed"), 0u);
    EXPECT_EQ(Count(ReadText(folder / "trace.txt"), "so they are kept in memory until the process ends"), 1u);
    EXPECT_EQ(ReadText(Store()), storeBefore);
    EXPECT_FALSE(fs::exists(home / ".config"));
  }
}

// A disk that fills during a cold start of 300 modules, with the store and
// the log on it: the host still loads every plug-in, the trace says once
// each that the cache and the log could not be written, the store stays
// whole, and the next start (with room again) loads from disk what was
// not stored and ends with every file cached.
TEST_F(StoreConditionsTest, AFullDiskLeavesTheStoreWholeAndTheNextStartLoadsTheRest) {
  constexpr int kFiles = 300;
  PlaceModules(mPlugins, "D", kFiles);
  const fs::path small = Folder("small"), out = Folder("copied");
  const fs::path trace = mDir.Path() / "trace.txt";
  HostLaunch launch = Launch(mPlugins, "unused");
  launch.documents = (small / "Documents").string();
  launch.userStore = (small / "store" / "registry.sqlite").string();
  launch.environment = {"PLUGHARBOR_TRACE_FILE=" + trace.string(), "FULL_OUT=" + out.string()};
  // A size-limited file system of its own, mounted in a mount namespace of
  // the host's: what the host left there is copied out when it ends.
  launch.wrapper = {"unshare", geteuid() == 0 ? "-m" : "-rm", "sh", "-c",
                    "mount -t tmpfs -o size=192k tmpfs \"$0\" || exit 77; \"$@\"; s=$?; "
                    "cp -a \"$0\"/. \"$FULL_OUT\"/; exit $s",
                    small.string()};
  HostProcess host(launch);
  const int status = host.Wait(120);
  if (status == 77) GTEST_SKIP() << "a size-limited tmpfs cannot be mounted here (unshare and mount refused)";
  ASSERT_EQ(status, 0);
  EXPECT_EQ(host.Output(), Modules(kFiles));
  const std::string traced = ReadText(trace);
  EXPECT_EQ(Count(traced, "PlugHarbor registry: cannot"), 1u) << traced;
  EXPECT_EQ(Count(traced, "so they are kept in memory until the process ends"), 1u) << traced;
  EXPECT_EQ(Count(traced, "a write failed: No space left on device"), 1u) << traced;
  const std::string copiedStore = (out / "store" / "registry.sqlite").string();
  ASSERT_TRUE(fs::exists(copiedStore));
  EXPECT_TRUE(IntegrityOk(copiedStore));
  const std::string cutLog = ReadText(out / "Documents" / "Plugin Loading.log");
  EXPECT_LT(Count(cutLog, "Loading /"), static_cast<size_t>(kFiles)) << "the disk did not fill";

  // The next start, with room, on what the full disk left.
  for (const char* side : {"", "-wal", "-shm"})
    if (fs::exists(copiedStore + side)) fs::copy_file(copiedStore + side, Store() + side);
  HostProcess next(Launch(mPlugins, "NextDocuments"));
  ASSERT_EQ(next.Wait(60), 0);
  EXPECT_EQ(next.Output(), Modules(kFiles));
  const std::string log = HostLog("NextDocuments");
  EXPECT_GT(Count(log, "Loading from disk..."), 0u);
  EXPECT_EQ(Count(log, "Load from disk failed"), 0u);
  ExpectCached("D", kFiles);
}

}  // namespace
}  // namespace loadingtest
