/*
 * Locates the fixture modules, reads and writes whole files as bytes, and asks the dynamic loader
 * about a path. Text goes through the byte writer, and reading or writing throws on failure, so a
 * test stops at its setup instead of failing later for another reason. The scoped setting writes a
 * host setting when built and clears it when destroyed.
 */
#include "ModuleFixtures.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Host/Settings.h"
#include "TestEnvironment.h"
#include "kelpcore/Text.h"

namespace phtest {

std::filesystem::path ModuleFixture(std::string_view fileName) {
  return std::filesystem::path(FixtureDir()) / "modules" / fileName;
}

UTF16String U16(const std::filesystem::path& path) { return kelpcore::utility::UTF8to16(path.string()); }

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open as well, because writing to a stream that did not open leaves it in a
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const std::filesystem::path& path, std::string_view text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void CopyFixture(std::string_view fileName, const std::filesystem::path& target) {
  std::filesystem::copy_file(ModuleFixture(fileName), target);
}

bool IsLoaded(const std::filesystem::path& path) {
  // RTLD_NOLOAD loads nothing and gives a handle only when the object is already loaded. That
  // handle counts as a reference, so without the dlclose below the question itself would keep the
  // module loaded.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

ScopedSetting::ScopedSetting(Host::Setting setting, const std::string& value) : mSetting(setting) {
  Host::SetSetting(setting, value);
}

ScopedSetting::~ScopedSetting() { Host::ClearSetting(mSetting); }

}  // namespace phtest
