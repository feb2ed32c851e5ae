// ML::TZPlugin: translated resource files by language, the resource module's
// use count, and requests from several threads.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "ModuleFixtures.h"
#include "PlugHarbor/Plugin.h"
#include "TZPluginResourcePath.h"
#include "TestEnvironment.h"

namespace {

using phtest::U16;

TEST(TranslatedResources, SuffixFollowsThePrimaryLanguage) {
  // Only the four languages in the first row have a suffix; the others, 0 included, get an empty
  // one, which leaves the module's own path unchanged.
  const std::pair<uint16_t, std::u16string_view> cases[] = {
      {7, u".german"}, {12, u".french"}, {16, u".italian"}, {17, u".japanese"},
      {9, u""},        {10, u""},        {19, u""},         {0, u""},
  };
  for (const auto& [language, suffix] : cases)
    EXPECT_EQ(ML::TranslatedResourceSuffix(language), suffix) << "language " << language;

  // The region plays no part: de_DE and de_AT give the same path. The suffix goes after the whole
  // file name, extension included. The test creates nothing under /p, so these paths do not depend
  // on a file being there.
  const std::pair<const char*, std::u16string_view> paths[] = {
      {"de_DE", u"/p/Blur.tzx.german"}, {"de_AT", u"/p/Blur.tzx.german"}, {"ja_JP", u"/p/Blur.tzx.japanese"},
      {"it_IT", u"/p/Blur.tzx.italian"}, {"es_ES", u"/p/Blur.tzx"},        {"en_US", u"/p/Blur.tzx"},
  };
  for (const auto& [locale, expected] : paths) {
    phtest::ScopedLanguage language(locale);
    EXPECT_EQ(ML::TranslatedResourcePath(u"/p/Blur.tzx"), expected) << locale;
  }
}

// A folder holding Blur.tzx and the translated files asked for.
class TZPluginTest : public testing::Test {
 protected:
  // Each pair is a fixture and the name it is installed under. The two may differ, so a test can
  // place German resources under another language's name. Returns the module's path, not that of a
  // translated file.
  std::filesystem::path Install(std::initializer_list<std::pair<const char*, const char*>> translations = {}) {
    phtest::CopyFixture("Blur.tzx", mDir.Path() / "Blur.tzx");
    for (const auto& [fixture, name] : translations) phtest::CopyFixture(fixture, mDir.Path() / name);
    return mDir.Path() / "Blur.tzx";
  }
  // Sets nothing but the path. The tests put their ScopedLanguage in place before they call this.
  static XKT::InterfaceRef<ML::TZPlugin> Describe(const std::filesystem::path& path) {
    XKT::InterfaceRef<ML::TZPlugin> plugin = ML::TZPlugin::Create();
    plugin->SetFullPath(U16(path));
    return plugin;
  }
  // Belongs to the fixture, so it outlives the plug-in references local to a test body; those are
  // gone before the folder is.
  phtest::TempDir mDir;
};

TEST_F(TZPluginTest, EnglishReadsTheModuleWithoutKeepingItLoaded) {
  phtest::ScopedLanguage english("en_US");
  // The German file is there on purpose: the name "Blur" below shows that it was passed over.
  const std::filesystem::path path = Install({{"Blur.tzx.german", "Blur.tzx.german"}});
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(path);
  XKT::InterfaceRef<ML::IPiPL> pipl = plugin->GetPiPL();
  ASSERT_TRUE(pipl);
  EXPECT_EQ(pipl->GetName(), u"Blur");
  EXPECT_FALSE(plugin->GetModuleHandleW());
  EXPECT_FALSE(phtest::IsLoaded(path)) << "read through a temporary module";

  // Without a translated file in use, the resource module is opened from the module's own path.
  // The request is paired with a release, as in the other tests.
  XKT::ObjectPtr<XKT::Module> resources = plugin->GetResModule();
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->GetPath(), U16(path));
  plugin->ReleaseResModule();
}

TEST_F(TZPluginTest, GermanUsesTheGermanFileWhenThereIsOne) {
  phtest::ScopedLanguage german("de_DE");
  const std::filesystem::path path = Install({{"Blur.tzx.german", "Blur.tzx.german"}});
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(path);
  XKT::InterfaceRef<ML::IPiPL> pipl = plugin->GetPiPL();
  ASSERT_TRUE(pipl);
  EXPECT_EQ(pipl->GetName(), u"Weichzeichnen");
  EXPECT_EQ(pipl->GetCategory(), u"Weich- und Scharfzeichnen") << "normalised for German";
  // The match name is the same in both languages, so it can identify the effect whatever the
  // display name is.
  EXPECT_STREQ(pipl->GetMatchName().c_str(), "TZ.Blur");

  XKT::ObjectPtr<XKT::Module> resources = plugin->GetResModule();
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->GetPath(), U16(mDir.Path() / "Blur.tzx.german"));
  // Has to come before the GetEntryPoint call below, which needs the module itself.
  EXPECT_FALSE(plugin->GetModuleHandleW()) << "the module itself is not needed";
  plugin->ReleaseResModule();

  // The entry point still comes from the module.
  EXPECT_NE(plugin->GetEntryPoint(u"EffectMain"), nullptr);
}

TEST_F(TZPluginTest, GermanWithoutTheFileUsesTheModule) {
  phtest::ScopedLanguage german("de_DE");
  const std::filesystem::path path = Install();
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(path);
  EXPECT_EQ(plugin->GetPiPL()->GetName(), u"Blur");
  XKT::ObjectPtr<XKT::Module> resources = plugin->GetResModule();
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->GetPath(), U16(path));
  plugin->ReleaseResModule();
}

TEST_F(TZPluginTest, ATranslatedFileWithoutAPiPLGivesAnEmptyOne) {
  phtest::ScopedLanguage french("fr_FR");
  // This file loads but holds no property list. Being loadable is enough for it to be used, so the
  // effect's name from the module does not show up.
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(Install({{"Blur.tzx.french", "Blur.tzx.french"}}));
  XKT::InterfaceRef<ML::IPiPL> pipl = plugin->GetPiPL();
  ASSERT_TRUE(pipl);
  EXPECT_TRUE(pipl->IsEmpty()) << "no fallback to the module";
}

TEST_F(TZPluginTest, LanguagesWithoutASuffixIgnoreTranslatedFiles) {
  phtest::ScopedLanguage spanish("es_ES");
  // German resources under a Spanish name: were the file read, the name would be "Weichzeichnen"
  // instead of "Blur".
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(Install({{"Blur.tzx.german", "Blur.tzx.spanish"}}));
  EXPECT_EQ(plugin->GetPiPL()->GetName(), u"Blur");
}

TEST_F(TZPluginTest, AnUnloadableTranslatedFileFallsBackToTheModule) {
  phtest::ScopedLanguage german("de_DE");
  const std::filesystem::path path = Install();
  // The file exists but cannot be loaded, unlike the French one above, and here the property list
  // does come from the module.
  phtest::WriteText(mDir.Path() / "Blur.tzx.german", "not a module");
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(path);
  EXPECT_EQ(plugin->GetPiPL()->GetName(), u"Blur");

  // Both requests give null, yet each is still matched by a release below: two uses, two releases.
  EXPECT_FALSE(plugin->GetResModule()) << "the use still counts";
  EXPECT_FALSE(plugin->GetResModule());
  plugin->ReleaseResModule();
  plugin->ReleaseResModule();
  // Checked after both releases: the handle got by the fallback is not given up with the resource
  // uses.
  EXPECT_TRUE(plugin->GetModuleHandleW()) << "the module itself was tried instead";
}

TEST_F(TZPluginTest, TheLastReleaseUnloadsTheResourceModule) {
  phtest::ScopedLanguage german("de_DE");
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(Install({{"Blur.tzx.german", "Blur.tzx.german"}}));
  const std::filesystem::path translated = mDir.Path() / "Blur.tzx.german";

  // Weak pointers, so that the test does not keep the module alive itself; the strong reference
  // returned by each call ends with its statement.
  std::weak_ptr<XKT::Module> first = plugin->GetResModule();
  std::weak_ptr<XKT::Module> second = plugin->GetResModule();
  // Two null pointers would also be equal. The check after the first release, that the module has
  // not expired, rules that out.
  EXPECT_EQ(first.lock(), second.lock()) << "one resource module for both uses";
  plugin->ReleaseResModule();
  EXPECT_FALSE(first.expired());
  EXPECT_TRUE(phtest::IsLoaded(translated));
  plugin->ReleaseResModule();
  EXPECT_TRUE(first.expired());
  EXPECT_FALSE(phtest::IsLoaded(translated));

  // More releases than uses change nothing else; the count is below 0, so
  // the next use does not end with one release.
  plugin->ReleaseResModule();
  // The count goes from 0 to -1 with the extra release, to 0 with this use and back to -1 with the
  // release after it. It never drops from 1 to 0, so the module stays loaded.
  std::weak_ptr<XKT::Module> again = plugin->GetResModule();
  plugin->ReleaseResModule();
  EXPECT_FALSE(again.expired());
}

TEST_F(TZPluginTest, ObjectDestructionReleasesTheResourceModule) {
  phtest::ScopedLanguage german("de_DE");
  XKT::InterfaceRef<ML::TZPlugin> plugin = Describe(Install({{"Blur.tzx.german", "Blur.tzx.german"}}));
  std::weak_ptr<XKT::Module> resources = plugin->GetResModule();
  // This is the only reference to the plug-in, so Reset destroys it with one use still open; there
  // is no ReleaseResModule call.
  plugin.Reset();
  EXPECT_TRUE(resources.expired());
}

TEST_F(TZPluginTest, ResourceModulesServeSeveralThreads) {
  phtest::ScopedLanguage german("de_DE");
  const std::filesystem::path path = Install({{"Blur.tzx.german", "Blur.tzx.german"}});
  // Two objects for one path: threads 0, 2 and 4 share the first, 1, 3 and 5 the second. This
  // covers both a shared use count and two objects opening the same file.
  XKT::InterfaceRef<ML::TZPlugin> plugins[] = {Describe(path), Describe(path)};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      ML::TZPlugin& plugin = *plugins[t % 2];
      for (int round = 0; round < 200; ++round) {
        XKT::ObjectPtr<XKT::Module> module = plugin.GetResModule();
        const uint8_t* data = nullptr;
        size_t size = 0;
        // The null check keeps FindResource from being called on a failed request, and EXPECT
        // rather than ASSERT lets the round go on to its release.
        EXPECT_TRUE(module && module->FindResource(u"PiPL", data, size));
        // The local reference goes first; held past the release, it could keep the module alive
        // after the count reached 0.
        module.reset();
        plugin.ReleaseResModule();
      }
    });
  for (std::thread& thread : threads) thread.join();
  // Both plug-ins still exist here, so the unloading comes from the 6 x 200 paired releases and
  // not from their destruction.
  EXPECT_FALSE(phtest::IsLoaded(mDir.Path() / "Blur.tzx.german")) << "every use was released";
}

}  // namespace
