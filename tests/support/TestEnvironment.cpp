/*
 * Gives a test binary its own temporary folder, points the host settings into it and hands the
 * same settings on to child processes. A test makes a TempDir first, passes it to
 * UseSandboxSettings, and starts children with the list from HostProgramEnvironment, which reads
 * the settings as they stand at that moment. The folder must outlive whatever still uses those
 * paths.
 */
#include "TestEnvironment.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <system_error>

#include "Host/Settings.h"
#include "XKT/Registry.h"

extern char** environ;

namespace phtest {

TempDir::TempDir() {
  // mkdtemp writes over the six trailing X characters in place, so the pattern must be a mutable
  // string.
  std::string pattern = (std::filesystem::temp_directory_path() / "plugharbor-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  mPath = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

void UseSandboxSettings(const TempDir& dir) {
  using Host::Setting;
  const std::string root = dir.Slash();
  std::filesystem::create_directories(dir.Path() / "Documents");
  Host::SetSetting(Setting::UserRegistryStore, root + "user-registry.sqlite");
  Host::SetSetting(Setting::MachineRegistryStore, root + "machine-registry.sqlite");
  Host::SetSetting(Setting::DocumentsDir, root + "Documents/");
  Host::SetSetting(Setting::AllUserPluginsDir, root + "AllUserPlugins/");
  Host::SetSetting(Setting::UserPluginsDir, root + "UserPlugins/");
  Host::SetSetting(Setting::TranslationsDir, root + "Translations/");
  // Comes after both store paths are set, so a store opened next uses them.
  XKT::ResetRegistryStores();
}

std::string FixtureDir() { return PLUGHARBOR_FIXTURE_DIR; }

}  // namespace phtest

namespace phtest {

std::vector<std::string> HostProgramEnvironment() {
  using Host::Setting;
  static constexpr Setting kHostSettings[] = {
      Setting::UserRegistryStore,   Setting::MachineRegistryStore,   Setting::DocumentsDir,
      Setting::AllUserPluginsDir,   Setting::UserPluginsDir,         Setting::TranslationsDir,
      Setting::PluginsLocalizedDir, Setting::PluginsNonLocalizedDir, Setting::Language,
      Setting::ApplicationType,     Setting::ApplicationName,        Setting::Headless,
      Setting::IgnoreCrashedPlugins};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("PLUGHARBOR_") || text.starts_with("PLUGHARBOR_TEST_")) environment.emplace_back(text);
  }
  for (Setting setting : kHostSettings)
    environment.push_back(std::string(Host::SettingEnvironmentName(setting)) + "=" + Host::GetSetting(setting));
  return environment;
}

}  // namespace phtest
