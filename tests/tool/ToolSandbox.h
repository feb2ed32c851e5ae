// The sandbox of a tool test: temporary registry stores, documents and
// plug-in folders through the host settings, the language en_US (UTF-8), an
// application type that takes no VST plug-ins; every setting put back after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Host/Settings.h"
#include "ModuleFixtures.h"
#include "TestEnvironment.h"
#include "XKT/Registry.h"

namespace phtest {

class ToolSandbox : public testing::Test {
 protected:
  void SetUp() override {
    UseSandboxSettings(mDir);
    for (auto [setting, value] : kDefaults) Host::SetSetting(setting, value);
  }
  void TearDown() override {
    for (auto [setting, value] : kDefaults) Host::ClearSetting(setting);
    for (Host::Setting setting : kSandboxSettings) Host::ClearSetting(setting);
    XKT::ResetRegistryStores();
  }

  // <sandbox>/<relative>, created with its parents.
  std::filesystem::path Folder(const std::string& relative) const {
    std::filesystem::path folder = mDir.Path() / relative;
    std::filesystem::create_directories(folder);
    return folder;
  }
  // Copies the module fixture `name` to `target` (parents created).
  static void Place(std::string_view name, const std::filesystem::path& target) {
    std::filesystem::create_directories(target.parent_path());
    CopyFixture(name, target);
  }

  TempDir mDir;

 private:
  static constexpr std::pair<Host::Setting, const char*> kDefaults[] = {
      {Host::Setting::Language, "en_US"},           {Host::Setting::CodePage, "UTF-8"},
      {Host::Setting::ApplicationType, "1"},        {Host::Setting::Headless, "0"},
      {Host::Setting::PluginsLocalizedDir, ""},     {Host::Setting::PluginsNonLocalizedDir, ""},
  };
  static constexpr Host::Setting kSandboxSettings[] = {
      Host::Setting::UserRegistryStore, Host::Setting::MachineRegistryStore, Host::Setting::DocumentsDir,
      Host::Setting::AllUserPluginsDir, Host::Setting::UserPluginsDir,       Host::Setting::TranslationsDir,
  };
};

}  // namespace phtest
