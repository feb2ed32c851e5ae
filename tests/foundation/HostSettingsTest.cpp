/*
 * Checks how host settings are resolved, how typed values and folders are derived from them, and
 * how file paths are split. A value set by the host comes before the environment variable, which
 * comes before the built-in default. Settings and environment are shared by the whole process, so
 * each test that changes them clears them again, or its values would leak into the next one. The
 * last test covers holds, which fix the environment's answer for one thread.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "Host/Settings.h"
#include "MVR/RuntimeInfo.h"
#include "XKT/DirectoryRegistry.h"
#include "XKT/PathUtils.h"
#include "kelpcore/CommonDirs.h"

namespace {

using Host::Setting;

TEST(HostSettings, SetValueWinsOverEnvironmentWhichWinsOverDefault) {
  // A variable already present on the machine would hide the default, so it is removed before the
  // first read.
  unsetenv("PLUGHARBOR_APPLICATION_NAME");
  EXPECT_EQ(Host::GetSetting(Setting::ApplicationName), "PlugHarbor");
  setenv("PLUGHARBOR_APPLICATION_NAME", "FromEnvironment", 1);
  EXPECT_EQ(Host::GetSetting(Setting::ApplicationName), "FromEnvironment");
  Host::SetSetting(Setting::ApplicationName, "FromHost");
  // Reading through the runtime information shows that it draws on the same setting, converted to
  // UTF-16.
  EXPECT_EQ(MVR::GetApplicationName(), u"FromHost");
  Host::ClearSetting(Setting::ApplicationName);
  EXPECT_EQ(Host::GetSetting(Setting::ApplicationName), "FromEnvironment");
  unsetenv("PLUGHARBOR_APPLICATION_NAME");
}

TEST(HostSettings, RuntimeInformationReadsTypedValues) {
  Host::SetSetting(Setting::ApplicationType, "5");
  Host::SetSetting(Setting::Headless, "TRUE");
  EXPECT_EQ(MVR::GetApplicationType(), 5);
  EXPECT_TRUE(MVR::GetIsHeadless());
  Host::SetSetting(Setting::ApplicationType, "five");
  EXPECT_EQ(MVR::GetApplicationType(), 1) << "an unreadable type falls back to the default";
  Host::ClearSetting(Setting::ApplicationType);
  Host::ClearSetting(Setting::Headless);
  EXPECT_FALSE(MVR::GetIsHeadless());
}

TEST(HostSettings, FoldersEndWithOneSlashAndUnknownKeysAreEmpty) {
  // One folder has two trailing slashes and the other none, so both trimming and adding are
  // covered.
  Host::SetSetting(Setting::DocumentsDir, "/home/u/Docs//");
  Host::SetSetting(Setting::UserPluginsDir, "/home/u/Plugins");
  EXPECT_EQ(XKT::DirectoryRegistry::FindDirectory(u"morvanedocuments"), u"/home/u/Docs/");
  EXPECT_EQ(kelpcore::filesupport::commondirs::UserPluginsDir().FullPath(), u"/home/u/Plugins/");
  EXPECT_EQ(XKT::DirectoryRegistry::FindDirectory(u"no.such.folder"), u"");
  Host::ClearSetting(Setting::DocumentsDir);
  Host::ClearSetting(Setting::UserPluginsDir);
}

struct PathCase {
  const char16_t* path;
  const char16_t* file;
  const char16_t* extension;
  const char16_t* directory;
};

TEST(PathUtils, SplitsPaths) {
  // The extension starts at the last dot of the file part, so "archive.tar.gz" gives ".gz" and the
  // dot in "/p.d/Blur" does not count. A leading dot does count: ".hidden" is its own extension.
  const PathCase cases[] = {
      {u"/p/Blur.tzx", u"Blur.tzx", u".tzx", u"/p/"},
      {u"/p.d/Blur", u"Blur", u"", u"/p.d/"},
      {u"/p/archive.tar.gz", u"archive.tar.gz", u".gz", u"/p/"},
      {u"Blur.mvr", u"Blur.mvr", u".mvr", u""},
      {u"/p/.hidden", u".hidden", u".hidden", u"/p/"},
      {u"/p/", u"", u"", u"/p/"},
      {u"", u"", u"", u""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(XKT::PathUtils::GetFilePart(c.path), c.file);
    EXPECT_EQ(XKT::PathUtils::GetExtensionPart(c.path), c.extension);
    EXPECT_EQ(XKT::PathUtils::GetFullDirectoryPart(c.path), c.directory);
    EXPECT_EQ(XKT::PathUtils::GetFilePartView(c.path), c.file);
    EXPECT_EQ(XKT::PathUtils::GetExtensionPartView(c.path), c.extension);
  }
  EXPECT_EQ(XKT::PathUtils::AddTrailingSlash(u"/a"), u"/a/");
  EXPECT_EQ(XKT::PathUtils::AddTrailingSlash(u"/a///"), u"/a/");
  EXPECT_EQ(XKT::PathUtils::AddTrailingSlash(u"///"), u"/");
  EXPECT_EQ(XKT::PathUtils::AddTrailingSlash(u""), u"");  // never the root
  EXPECT_TRUE(XKT::PathUtils::ExistsOnDisk(u"/"));
  EXPECT_FALSE(XKT::PathUtils::ExistsOnDisk(u"/no/such/path/here"));
  EXPECT_FALSE(XKT::PathUtils::ExistsOnDisk(u""));
}

}  // namespace

TEST(HostSettings, AHoldReadsTheEnvironmentOnceAndSeesEverySetValue) {
  unsetenv("PLUGHARBOR_PRODUCT_NAME");
  {
    const Host::SettingsHold hold;
    EXPECT_EQ(Host::GetSetting(Setting::ProductName), "PlugHarbor Media Engine");
    setenv("PLUGHARBOR_PRODUCT_NAME", "FromEnvironment", 1);
    EXPECT_EQ(Host::GetSetting(Setting::ProductName), "PlugHarbor Media Engine") << "read once per hold";
    // Joining at once makes sure that the other thread's SetSetting is done before this thread
    // reads again.
    std::thread([] {
      EXPECT_EQ(Host::GetSetting(Setting::ProductName), "FromEnvironment") << "other threads hold nothing";
      Host::SetSetting(Setting::ProductName, "FromHost");
    }).join();
    {
      // The end of this inner hold does not end the outer one: the value read after the clear
      // below still survives the unsetenv that follows.
      const Host::SettingsHold inner;
      EXPECT_EQ(Host::GetSetting(Setting::ProductName), "FromHost");
    }
    Host::ClearSetting(Setting::ProductName);
    EXPECT_EQ(Host::GetSetting(Setting::ProductName), "FromEnvironment") << "a clear reads again";
    unsetenv("PLUGHARBOR_PRODUCT_NAME");
    EXPECT_EQ(Host::GetSetting(Setting::ProductName), "FromEnvironment");
  }
  EXPECT_EQ(Host::GetSetting(Setting::ProductName), "PlugHarbor Media Engine") << "the hold's end reads again";
}
