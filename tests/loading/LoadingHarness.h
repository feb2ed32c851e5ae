// The sandbox of a loading test: temporary registry stores, documents and
// plug-in folders through the host settings, the language en_US, an
// application type that takes no VST plug-ins, and helpers to place fixture
// modules, read the loading log and the plug-in cache.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "XKT/Registry.h"
#include "kelpcore/StringTypes.h"

namespace loadingtest {

class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // <sandbox>/<relative>, created with its parents.
  std::filesystem::path Folder(const std::string& relative) const;
  // Copies the "Marked" fixture module to `path` (parents created).
  void PlaceModule(const std::filesystem::path& path) const;
  // Writes `text` to `path` (parents created): a file that is not a module.
  static void PlaceText(const std::filesystem::path& path, const std::string& text);

  // The loading log's text (without the prefix: "Plugin Loading.log").
  std::string Log(const std::string& prefix = "") const;
  // The whole text of the file at `path`; empty when it cannot be read.
  static std::string ReadText(const std::filesystem::path& path);
  // The paths the Marked fixture noted while being loaded, one per load.
  std::vector<std::string> Loads() const;

  // The file key of `fileName` in the cache "[prefix]PluginCache.32\en_US\".
  static bool OpenFileKey(const std::u16string& fileName, XKT::RegistryKey& key,
                          const std::u16string& prefix = u"");
  // A file key's 32-bit value, or -1 when it cannot be read.
  static int64_t Value(const std::u16string& fileName, const std::u16string& valueName,
                       const std::u16string& prefix = u"");
  // The names of the file key's sub keys.
  static std::vector<std::string> SubKeys(const std::u16string& fileName,
                                          const std::u16string& prefix = u"");

  // Marks the cache "[prefix]PluginCache.32\en_US" as current (Version 50),
  // as a host that ran before finds it.
  static void WriteCacheVersion(const std::u16string& prefix = u"");

  // The file's last-write time as the scan reports it.
  static uint64_t FileTime(const std::filesystem::path& path);

  static UTF16String U16(const std::filesystem::path& path);

  phtest::TempDir mDir;
  std::filesystem::path mPlugins;  // registered as "plugins.localized"
  std::string mMarker;
};

// The file names of the "Loading <path>" lines of a log, in order.
std::vector<std::string> LoadedFileNames(const std::string& log);
// The lines of a log from the first "Loading <...>/<fileName>" line up to
// and including the empty line that ends its block.
std::string FileBlock(const std::string& log, const std::string& fileName);

}  // namespace loadingtest
