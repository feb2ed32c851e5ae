// Helpers for the module tests: where the fixture modules are, copying and
// writing files, and asking the dynamic loader whether a file is loaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Host/Settings.h"
#include "kelpcore/StringTypes.h"

namespace phtest {

// The path of a fixture module built for these tests, e.g. "Blur.tzx".
std::filesystem::path ModuleFixture(std::string_view fileName);

UTF16String U16(const std::filesystem::path& path);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, std::string_view text);
// Copies a fixture module to `target` (a new file).
void CopyFixture(std::string_view fileName, const std::filesystem::path& target);

// True when the process has the shared object at `path` loaded.
bool IsLoaded(const std::filesystem::path& path);

// Sets a host setting for the object's lifetime.
class ScopedSetting {
 public:
  ScopedSetting(Host::Setting setting, const std::string& value);
  ~ScopedSetting();
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  Host::Setting mSetting;
};

// The user-interface language (a locale such as de_DE), with UTF-8 as the
// code page, for the object's lifetime.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(const std::string& locale)
      : mLanguage(Host::Setting::Language, locale), mCodePage(Host::Setting::CodePage, "UTF-8") {}

 private:
  ScopedSetting mLanguage;
  ScopedSetting mCodePage;
};

}  // namespace phtest
