/*
 * Checks where the plug-in cache lives in the registry and what clearing it removes, keeps or
 * refuses to create. The key path is built from the loader log's name prefix, the language and the
 * application type, so the fixture sets all of these before each test. The registry is the host's
 * own store, placed in a sandbox folder by the settings. Tests create file keys through ML, clear
 * the cache, then look at the remaining keys directly through XKT.
 */
#include <gtest/gtest.h>

#include "Host/Settings.h"
#include "PlugHarbor/PluginCache.h"
#include "PluginCache.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "PluginLoaderLog.h"
#include "TestEnvironment.h"
#include "XKT/Registry.h"
#include "kelpcore/Text.h"

namespace {

using Host::Setting;

class PluginCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phtest::UseSandboxSettings(mDir);
    Host::SetSetting(Setting::Language, "en_US");
    Host::SetSetting(Setting::ApplicationType, "1");
    Host::SetSetting(Setting::Headless, "0");
    // Besides starting a log, this sets the prefix that the cache key begins with, here giving
    // EditPluginCache.32.
    ML::ResetPluginLoaderLog(u"Edit");
  }
  void TearDown() override {
    // Closes the log before mDir is destroyed, and the settings are cleared because they outlast
    // the fixture.
    ML::ClosePluginLoaderLog();
    for (Setting s : {Setting::Language, Setting::ApplicationType, Setting::Headless})
      Host::ClearSetting(s);
  }

  // Opens the key instead of creating it, so a check never brings about the key it looks for.
  static bool KeyExists(const UTF16String& path) {
    XKT::RegistryKey key;
    return key.Open(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + path) == 0;
  }

  phtest::TempDir mDir;
};

struct KeyPathCase {
  const char* applicationType;
  const char* headless;
  const char16_t* expected;
};

// The prefix is dropped only when type 5 and the headless flag come together; either one alone
// keeps it.
TEST_F(PluginCacheTest, KeyPathHasPrefixExceptInTheHeadlessHost) {
  const KeyPathCase cases[] = {
      {"1", "0", u"EditPluginCache.32\\en_US\\"},
      {"5", "0", u"EditPluginCache.32\\en_US\\"},  // type 5 with a user interface
      {"1", "1", u"EditPluginCache.32\\en_US\\"},  // headless flag on another type
      {"5", "1", u"PluginCache.32\\en_US\\"},      // the headless host
  };
  for (const KeyPathCase& c : cases) {
    Host::SetSetting(Setting::ApplicationType, c.applicationType);
    Host::SetSetting(Setting::Headless, c.headless);
    EXPECT_EQ(ML::PluginCacheKeyPath(), c.expected) << c.applicationType << "/" << c.headless;
  }
}

// Only the last part of the path names the key, so the folder /P does not appear in it. A second
// call for the same file reports that the key existed.
TEST_F(PluginCacheTest, FileKeyIsTheFileNameBelowTheLanguageKey) {
  XKT::RegistryKey fileKey;
  ASSERT_EQ(ML::CreatePluginCacheFileKey(u"/P/Blur.mvr", fileKey), 0);
  EXPECT_TRUE(KeyExists(u"EditPluginCache.32\\en_US\\Blur.mvr"));
  EXPECT_EQ(ML::CreatePluginCacheFileKey(u"/P/Blur.mvr", fileKey), XKT::kRegistry_KeyExisted);
}

// A backslash separates keys in a registry path, so a name joined into the path would create key a
// with b.mvr below it. The name has to stay whole.
TEST_F(PluginCacheTest, FileNameWithBackslashIsOneKey) {
  XKT::RegistryKey fileKey;
  ASSERT_TRUE(XKT::RegistrySucceeded(ML::CreatePluginCacheFileKey(u"/P/a\\b.mvr", fileKey)));
  EXPECT_EQ(fileKey.GetName(), u"a\\b.mvr");
  EXPECT_FALSE(KeyExists(u"EditPluginCache.32\\en_US\\a"));
}

// Clearing is tried at two depths, without the base key and then with an empty one. Neither may
// create the cache key or write a version, which therefore still reads as 0.
TEST_F(PluginCacheTest, ClearingAnAbsentCacheCreatesNothing) {
  EXPECT_NO_THROW(ML::ClearPluginCache());  // no base key at all
  XKT::RegistryKey base;
  ASSERT_TRUE(XKT::RegistrySucceeded(base.Create(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey())));
  EXPECT_NO_THROW(ML::ClearPluginCache());  // base key, no cache
  EXPECT_FALSE(KeyExists(u"EditPluginCache.32"));
  EXPECT_EQ(ML::GetPluginCacheVersion(), 0u);
}

TEST_F(PluginCacheTest, ClearingAnExistingCacheLeavesOnlyTheVersionedLanguageKey) {
  XKT::RegistryKey fileKey;
  ASSERT_TRUE(XKT::RegistrySucceeded(ML::CreatePluginCacheFileKey(u"/P/Blur.mvr", fileKey)));
  fileKey.Close();
  // A key for another language shows that clearing removes the whole cache tree and not just the
  // current language's part.
  XKT::RegistryKey other;
  ASSERT_TRUE(XKT::RegistrySucceeded(
      other.Create(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + u"EditPluginCache.32\\de_DE\\X.tzx")));
  other.Close();
  // Creating file keys writes no version; only the clearing below does.
  EXPECT_EQ(ML::GetPluginCacheVersion(), 0u);

  ML::ClearPluginCache();

  EXPECT_EQ(ML::GetPluginCacheVersion(), ML::kPluginCacheVersion);
  // Pins the number itself, as the line above would pass with any value of the constant.
  EXPECT_EQ(ML::kPluginCacheVersion, 50u);
  XKT::RegistryKey cache;
  ASSERT_EQ(cache.Open(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey() + u"EditPluginCache.32"), 0);
  std::vector<XKT::RegistryKey> languages;
  ASSERT_EQ(cache.EnumerateSubKeys(languages), 0);
  ASSERT_EQ(languages.size(), 1u);
  EXPECT_EQ(languages[0].GetName(), u"en_US");
  std::vector<XKT::RegistryKey> files;
  ASSERT_EQ(languages[0].EnumerateSubKeys(files), 0);
  EXPECT_TRUE(files.empty());
}

// The prefix is joined to PluginCache.32 as text and the result is read as a path. Edit\Sub
// therefore gives SubPluginCache.32 below Edit, a trailing backslash gives PluginCache.32 below
// Edit, and a leading one is ignored. Creating, version reading and clearing must agree on the
// same key.
TEST_F(PluginCacheTest, PrefixHoldingBackslashIsAPathWhenCreatedReadAndCleared) {
  const struct {
    const char16_t* prefix;
    const char16_t* cachePath;  // below the base key, as keys are opened
  } cases[] = {
      {u"Edit\\Sub", u"Edit\\SubPluginCache.32"},
      {u"Edit\\", u"Edit\\PluginCache.32"},
      {u"\\Edit", u"EditPluginCache.32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kelpcore::utility::UTF16to8(c.cachePath));
    ML::ResetPluginLoaderLog(c.prefix);
    XKT::RegistryKey fileKey;
    ASSERT_TRUE(XKT::RegistrySucceeded(ML::CreatePluginCacheFileKey(u"/P/Blur.mvr", fileKey)));
    fileKey.Close();
    ASSERT_TRUE(KeyExists(UTF16String(c.cachePath) + u"\\en_US\\Blur.mvr"));

    ML::ClearPluginCache();

    EXPECT_EQ(ML::GetPluginCacheVersion(), ML::kPluginCacheVersion);
    EXPECT_TRUE(KeyExists(UTF16String(c.cachePath) + u"\\en_US"));
    EXPECT_FALSE(KeyExists(UTF16String(c.cachePath) + u"\\en_US\\Blur.mvr"));
  }
}

TEST_F(PluginCacheTest, ClearingAPrefixedCacheBelowAMissingKeyCreatesNothing) {
  XKT::RegistryKey base;
  ASSERT_TRUE(XKT::RegistrySucceeded(base.Create(XKT::kRegistryRoot_User, XKT::GetRegistryBaseKey())));
  ML::ResetPluginLoaderLog(u"Edit\\Sub");
  EXPECT_NO_THROW(ML::ClearPluginCache());
  // The parent key named by the prefix must not appear as a side effect of looking for the cache
  // below it.
  EXPECT_FALSE(KeyExists(u"Edit"));
}

TEST_F(PluginCacheTest, UnusableStoreMakesClearingThrowTheAccessException) {
  // A folder where the store file should be: the store cannot be opened.
  std::filesystem::create_directories(mDir.Path() / "blocked.sqlite");
  Host::SetSetting(Setting::UserRegistryStore, (mDir.Path() / "blocked.sqlite").string());
  // Drops the stores already in use, so the next access goes to the blocked path. Reading the
  // version then answers 0 without throwing, while clearing throws.
  XKT::ResetRegistryStores();
  EXPECT_EQ(ML::GetPluginCacheVersion(), 0u);
  try {
    ML::ClearPluginCache();
    FAIL() << "expected the access exception";
  } catch (const ML::LoadPluginsRegistryAccessException& e) {
    // The text begins with a name that differs from the exception's class name, and it is compared
    // in full.
    EXPECT_STREQ(e.what(),
                 "LoadPluginsNoRegistryAccessException: Security does not allow us to access the registry.");
  }
}

}  // namespace
