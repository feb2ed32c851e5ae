// Shared set-up of the property list tests: a sandbox for the registry and
// the translation files, a known language and code page, and an in-memory
// resource collection.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Host/Settings.h"
#include "PiPLBuilder.h"
#include "PlugHarbor/PiPL.h"
#include "TestEnvironment.h"
#include "XKT/ResourceCollection.h"

namespace pipltest {

class PiPLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phtest::UseSandboxSettings(mDir);
    std::filesystem::create_directories(mDir.Path() / "Translations");
    UseLanguage("en_US");
    UseCodePage("UTF-8");
  }
  void TearDown() override {
    Host::ClearSetting(Host::Setting::Language);
    Host::ClearSetting(Host::Setting::CodePage);
  }

  static void UseLanguage(const std::string& locale) {
    Host::SetSetting(Host::Setting::Language, locale);
  }
  static void UseCodePage(const std::string& codePage) {
    Host::SetSetting(Host::Setting::CodePage, codePage);
  }
  // Adds "key=text" lines (UTF-8) to the translation file of `locale`.
  void AddTranslation(const std::string& locale, const std::string& line) {
    std::ofstream(mDir.Path() / "Translations" / (locale + ".txt"), std::ios::app) << line << "\n";
    Host::SetSetting(Host::Setting::TranslationsDir, mDir.Slash() + "Translations/");
  }

  static XKT::InterfaceRef<ML::IPiPL> Make(const piplbuild::PiPLBuilder& builder) {
    return ML::PiPL::Create(builder.Chars());
  }

  phtest::TempDir mDir;
};

// Resources held in memory; counts what is found and released.
class MemoryResources : public XKT::ResourceCollection {
 public:
  void Add(std::u16string type, std::vector<uint8_t> bytes) {
    bytes.reserve(1);  // even an empty resource has an address
    mResources[std::move(type)] = std::move(bytes);
  }
  bool FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) override {
    const auto found = mResources.find(std::u16string(type));
    data = nullptr;
    size = 0;
    if (found == mResources.end()) return false;
    ++mOutstanding;
    data = found->second.data();
    size = found->second.size();
    return true;
  }
  void ReleaseResource(const uint8_t* data) override {
    if (data) --mOutstanding;
  }
  // Resources found and not yet released.
  int Outstanding() const { return mOutstanding; }

 private:
  std::map<std::u16string, std::vector<uint8_t>> mResources;
  int mOutstanding = 0;
};

}  // namespace pipltest
