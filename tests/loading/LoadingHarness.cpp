/*
 * Gives each loading test its own temporary directory and reads back what the loader left there.
 * SetUp points the host settings, the plug-in folder and a marker file into it, and TearDown
 * releases the library's registry, log and stores. Tests place files, run the loader, then compare
 * the log text, the marker's lines and the cache keys. The readers report missing data as an empty
 * result, -1, 0 or false instead of failing the test.
 */
#include "LoadingHarness.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Host/Settings.h"
#include "LifecycleSteps.h"
#include "PluginLoaderLog.h"
#include "XKT/DirectoryListing.h"
#include "kelpcore/Text.h"

namespace loadingtest {

using Host::Setting;

namespace {

// TearDown clears these so that their values do not reach the next test in the process.
constexpr Setting kTouchedSettings[] = {
    Setting::Language,       Setting::ApplicationType,        Setting::Headless,
    Setting::ApplicationName, Setting::PluginsLocalizedDir,   Setting::PluginsNonLocalizedDir,
    Setting::BackendPreferences};

}  // namespace

void LoadingTest::SetUp() {
  phtest::UseSandboxSettings(mDir);
  Host::SetSetting(Setting::Language, "en_US");
  Host::SetSetting(Setting::ApplicationType, "1");
  Host::SetSetting(Setting::Headless, "0");
  Host::SetSetting(Setting::ApplicationName, "Studio");
  Host::SetSetting(Setting::PluginsNonLocalizedDir, "");
  mPlugins = Folder("Plugins");
  Host::SetSetting(Setting::PluginsLocalizedDir, mPlugins.string());
  mMarker = (mDir.Path() / "loads.txt").string();
  setenv("PLUGHARBOR_TEST_LOAD_MARKER", mMarker.c_str(), 1);
}

void LoadingTest::TearDown() {
  // The registry and the log are let go while the settings still name the sandbox. mDir is
  // destroyed with the fixture, after TearDown, so the directory still exists during these calls.
  ML::ShutdownPluginLoaderRegistry();
  ML::ClosePluginLoaderLog();
  unsetenv("PLUGHARBOR_TEST_LOAD_MARKER");
  for (Setting setting : kTouchedSettings) Host::ClearSetting(setting);
  XKT::ResetRegistryStores();
}

std::filesystem::path LoadingTest::Folder(const std::string& relative) const {
  std::filesystem::path folder = mDir.Path() / relative;
  std::filesystem::create_directories(folder);
  return folder;
}

void LoadingTest::PlaceModule(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(phtest::FixtureDir() + "/loading_marked.so", path,
                             std::filesystem::copy_options::overwrite_existing);
}

void LoadingTest::PlaceText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string LoadingTest::Log(const std::string& prefix) const {
  return ReadText(mDir.Path() / "Documents" / (prefix + "Plugin Loading.log"));
}

std::string LoadingTest::ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> LoadingTest::Loads() const {
  std::vector<std::string> loads;
  std::ifstream file(mMarker);
  for (std::string line; std::getline(file, line);) loads.push_back(line);
  return loads;
}

bool LoadingTest::OpenFileKey(const std::u16string& fileName, XKT::RegistryKey& key,
                              const std::u16string& prefix) {
  XKT::RegistryKey languageKey;
  if (languageKey.Open(XKT::kRegistryRoot_User,
                       XKT::GetRegistryBaseKey() + prefix + u"PluginCache.32\\en_US") != 0)
    return false;
  return key.Open(languageKey, fileName) == 0;
}

int64_t LoadingTest::Value(const std::u16string& fileName, const std::u16string& valueName,
                           const std::u16string& prefix) {
  XKT::RegistryKey key;
  uint32_t value = 0;
  // The 64-bit result keeps -1 apart from every stored value: 0xFFFFFFFF comes back as 4294967295.
  if (!OpenFileKey(fileName, key, prefix) || key.GetUInt32Value(valueName, value) != 0) return -1;
  return value;
}

std::vector<std::string> LoadingTest::SubKeys(const std::u16string& fileName,
                                              const std::u16string& prefix) {
  std::vector<std::string> names;
  XKT::RegistryKey key;
  std::vector<XKT::RegistryKey> subKeys;
  // An absent file key and one without sub keys both give an empty list; OpenFileKey tells them
  // apart.
  if (!OpenFileKey(fileName, key, prefix) || key.EnumerateSubKeys(subKeys) != 0) return names;
  for (const XKT::RegistryKey& subKey : subKeys)
    names.push_back(kelpcore::utility::UTF16to8(subKey.GetName()));
  return names;
}

void LoadingTest::WriteCacheVersion(const std::u16string& prefix) {
  XKT::RegistryKey key;
  ASSERT_TRUE(XKT::RegistrySucceeded(key.Create(
      XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + prefix + u"PluginCache.32\\en_US")));
  ASSERT_EQ(key.SetUInt32Value(u"Version", 50), 0);
}

uint64_t LoadingTest::FileTime(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return 0;
  return XKT::PosixTimeToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

UTF16String LoadingTest::U16(const std::filesystem::path& path) {
  return kelpcore::utility::UTF8to16(path.string());
}

std::vector<std::string> LoadedFileNames(const std::string& log) {
  std::vector<std::string> names;
  std::istringstream lines(log);
  // The slash keeps only lines with an absolute path, so "Loading from disk..." is passed over.
  // "Loading /a/sub1/P4.mvr" gives "P4.mvr".
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Loading /")) names.push_back(line.substr(line.rfind('/') + 1));
  return names;
}

std::string FileBlock(const std::string& log, const std::string& fileName) {
  // The slash before and the newline after make the whole name match: "A.mvr" finds neither
  // "/BA.mvr" nor an error line that goes on after the path.
  const size_t start = log.find("/" + fileName + "\n");
  if (start == std::string::npos) return {};
  // On the log's first line rfind finds nothing and gives npos, and npos + 1 wraps to 0.
  const size_t lineStart = log.rfind('\n', start) + 1;
  const size_t end = log.find("\n\n", start);
  // For "Loading /p/A.mvr\n\n" start is 10, lineStart 0 and end 16, so 18 characters are returned,
  // both newlines included. A block without an empty line runs to the end of the log.
  return log.substr(lineStart, end == std::string::npos ? std::string::npos : end + 2 - lineStart);
}

}  // namespace loadingtest
