// Test support: every test binary runs with its own temporary home for the
// registry stores, the documents folder and other host settings, so tests
// never touch the user's real files and can run side by side.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace phtest {

// A fresh, empty folder that is removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return mPath; }
  // The path with a trailing "/".
  std::string Slash() const { return mPath.string() + "/"; }

 private:
  std::filesystem::path mPath;
};

// Points every host setting that names a file or folder into `dir`: the two
// registry stores, the documents folder, the plug-in folders and the
// translations folder; closes the registry stores so the new ones are used.
void UseSandboxSettings(const TempDir& dir);

// The folder that holds the fixture modules built for the tests.
std::string FixtureDir();

// The environment for a host program that a test starts as a child process:
// this process's environment without its PLUGHARBOR_ variables (the tests'
// own PLUGHARBOR_TEST_ ones stay), then every host setting a start depends
// on as this process has it, so the child uses the same folders and stores.
std::vector<std::string> HostProgramEnvironment();

}  // namespace phtest
