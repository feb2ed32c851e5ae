// Hosts started without HOME: the home comes from the password database,
// and a user with no home at all keeps no store and no log on disk, rather
// than using a folder that every user shares. Each case runs in a child
// process, which may change its environment and its user freely.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Host/Settings.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PluginLoaderLog.h"
#include "TestEnvironment.h"
#include "XKT/Registry.h"

namespace {

using Host::Setting;

// Runs `body` in a child process; the child's checks print what failed and
// make its exit status non-zero. Answers the exit status (-1: it died).
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int gChildFailures = 0;
void Check(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "check failed in the child: %s\n", what.c_str());
  ++gChildFailures;
}

// The settings whose defaults lie in the home, back to their defaults, and
// the environment that could name a home cleared.
void ForgetHome() {
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "PLUGHARBOR_DOCUMENTS_DIR",
                           "PLUGHARBOR_USER_REGISTRY", "PLUGHARBOR_USER_PLUGINS_DIR"})
    unsetenv(name);
  for (Setting setting : {Setting::DocumentsDir, Setting::UserRegistryStore, Setting::UserPluginsDir})
    Host::ClearSetting(setting);
  XKT::ResetRegistryStores();
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HomeFolder, WithoutHomeTheFoldersComeFromThePasswordDatabase) {
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
    GTEST_SKIP() << "this user has no home in the password database";
  const std::string home = entry->pw_dir;
  EXPECT_EQ(InChild([&] {
              ForgetHome();
              Check(Host::HomeFolder() == home, "the home is " + Host::HomeFolder());
              Check(Host::GetSetting(Setting::DocumentsDir) == home + "/.local/share/PlugHarbor/",
                    "documents: " + Host::GetSetting(Setting::DocumentsDir));
              Check(Host::GetSetting(Setting::UserPluginsDir) == home + "/.local/share/PlugHarbor/Plugins/",
                    "plug-ins: " + Host::GetSetting(Setting::UserPluginsDir));
              Check(Host::GetSetting(Setting::UserRegistryStore) == home + "/.config/PlugHarbor/registry.sqlite",
                    "store: " + Host::GetSetting(Setting::UserRegistryStore));
              setenv("HOME", "", 1);  // set but empty: no better
              Check(Host::HomeFolder() == home, "an empty HOME is passed over");
              return gChildFailures;
            }),
            0);
}

// A user the password database does not know, without HOME: nothing of
// the user's reaches the disk, and the trace says so; the load still works.
TEST(HomeFolder, WithNoHomeAtAllNoStoreOrLogIsKeptOnDisk) {
  constexpr uid_t kUnknownUser = 54321;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
  if (getpwuid(kUnknownUser) != nullptr) GTEST_SKIP() << "user 54321 exists here";
  phtest::TempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  const std::filesystem::path trace = dir.Path() / "trace.txt";
  EXPECT_EQ(InChild([&] {
              if (chdir(dir.Path().c_str()) != 0 || setgid(kUnknownUser) != 0 || setuid(kUnknownUser) != 0)
                return 100;
              ForgetHome();
              Host::SetSetting(Setting::TraceFile, trace.string());
              Check(!Host::HasHomeFolder(), "no home");
              Check(Host::GetSetting(Setting::DocumentsDir).empty(), "no documents folder");
              Check(Host::GetSetting(Setting::UserRegistryStore).empty(), "no user store");
              Check(Host::GetSetting(Setting::UserPluginsDir).empty(), "no per-user plug-in folder");

              ML::ResetPluginLoaderLog(u"");
              ML::WritePluginLoaderLog(u"dropped");
              Check(ML::PluginLoaderLogFilePath().empty(), "no log file");

              XKT::RegistryKey key;
              Check(key.Create(XKT::kRegistryRoot_User, u"Software\\NoHome") < 0, "a store write fails");
              XKT::RegistryKey missing;
              Check(missing.Open(XKT::kRegistryRoot_User, u"Software\\NoHome") == XKT::kRegistry_KeyNotFound,
                    "the store reads as empty");
              return gChildFailures;
            }),
            0);
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
    if (entry.path() != trace) ++files;
  EXPECT_EQ(files, 0u) << "nothing was written to the working folder";
  const std::string traced = ReadAll(trace);
  EXPECT_NE(traced.find("plug-in loading log not written: this user has no home folder"), std::string::npos)
      << traced;
  EXPECT_NE(traced.find("no file is named for the store (the user has no home folder)"), std::string::npos)
      << traced;
}

}  // namespace
