/*
 * Checks how texts of the form "$$$/key=default" are translated from per-language files and what
 * comes back when no translation applies. A test writes files into the Translations folder of its
 * own temporary directory, selects a language through the Language setting, and then looks texts
 * up in the one Localizer that Get() returns. Both the setting and that Localizer outlive a single
 * test, so the fixture sets up its sandbox first and clears the language at the end.
 */
#include "kelpcore/Localizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Host/Settings.h"
#include "TestEnvironment.h"

namespace {

using kelpcore::config::IsLocalizationKey;
using kelpcore::config::Localizer;

constexpr char16_t kLoading[] = u"$$$/ML/PluginLoader/Loading=Loading";

class LocalizerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The sandbox comes first, so that the lookups of the test work on mDir. The folder has to
    // exist before WriteFile runs, because an ofstream creates no directories and would drop the
    // content without an error.
    phtest::UseSandboxSettings(mDir);
    std::filesystem::create_directories(Folder());
  }
  void TearDown() override { Host::ClearSetting(Host::Setting::Language); }

  std::filesystem::path Folder() const { return mDir.Path() / "Translations"; }
  // Binary mode keeps the bytes as given: tests rely on "\r\n" and on a leading byte-order mark
  // reaching the file unchanged.
  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(Folder() / name, std::ios::binary) << content;
  }
  static void UseLanguage(const std::string& language) {
    Host::SetSetting(Host::Setting::Language, language);
  }
  static std::u16string Localize(std::u16string_view text) { return Localizer::Get().Localize(text); }

  phtest::TempDir mDir;
};

TEST_F(LocalizerTest, FindsTranslationOfTheLanguage) {
  // One file mixes a comment, a blank line, both kinds of line end and a value with a second "=".
  // The "\r" must not end up in "Laden". The last literal is split after \x9C because the "be"
  // that follows are hex digits and would become part of the escape.
  WriteFile("de_DE.txt",
            "# comment\n"
            "\n"
            "$$$/ML/PluginLoader/Loading=Laden\r\n"
            "$$$/ML/Other=Anderes=mit Gleichheitszeichen\n"
            "$$$/ML/Umlaut=\xC3\x9C" "bersicht\n");
  UseLanguage("de_DE");
  EXPECT_EQ(Localize(kLoading), u"Laden");
  // Only the part before the first "=" is looked up, so another default, or none, finds the same
  // entry.
  EXPECT_EQ(Localize(u"$$$/ML/PluginLoader/Loading=a different default"), u"Laden");
  EXPECT_EQ(Localize(u"$$$/ML/PluginLoader/Loading"), u"Laden");
  EXPECT_EQ(Localize(u"$$$/ML/Other=Other"), u"Anderes=mit Gleichheitszeichen");
  EXPECT_EQ(Localize(u"$$$/ML/Umlaut=Overview"), u"\u00DCbersicht");
}

TEST_F(LocalizerTest, UnknownKeyGivesItsDefaultText) {
  WriteFile("de_DE.txt", "$$$/ML/PluginLoader/Loading=Laden\n");
  UseLanguage("de_DE");
  // The language file exists and has one entry, so these rows miss by key and not for want of a
  // file.
  const struct {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {u"$$$/ML/Missing=Missing text", u"Missing text"},
      {u"$$$/ML/Missing=a=b", u"a=b"},       // everything after the first "="
      {u"$$$/ML/Missing=", u""},
      {u"$$$/ML/Missing", u"$$$/ML/Missing"},  // no "=": the key itself
      {u"$$$/ml/pluginloader/loading=Loading", u"Loading"},  // keys match exactly
  };
  for (const auto& c : cases) EXPECT_EQ(Localize(c.text), c.expected);
}

TEST_F(LocalizerTest, TextThatIsNotAKeyIsReturnedUnchanged) {
  WriteFile("de_DE.txt", "$$$/ML/PluginLoader/Loading=Laden\n");
  UseLanguage("de_DE");
  // Near misses of the prefix: two dollar signs, or a space in front. With "a=b" the text must not
  // be cut at its "=".
  for (std::u16string text : {u"Gaussian Blur", u"", u"$$/ML/PluginLoader/Loading=Loading",
                              u" $$$/ML/PluginLoader/Loading=Loading", u"a=b"})
    EXPECT_EQ(Localize(text), text);
  // The slash belongs to the prefix; three dollar signs alone do not make a key.
  EXPECT_TRUE(IsLocalizationKey(u"$$$/x"));
  EXPECT_FALSE(IsLocalizationKey(u"$$$x"));
}

TEST_F(LocalizerTest, ReadsTheFileOfEachLanguageAsTheSettingChanges) {
  WriteFile("de_DE.txt", "$$$/ML/PluginLoader/Loading=Laden\n");
  WriteFile("fr_FR.txt", "\xEF\xBB\xBF$$$/ML/PluginLoader/Loading=Chargement\n");
  UseLanguage("de_DE");
  EXPECT_EQ(Localize(kLoading), u"Laden");
  UseLanguage("fr_FR");
  EXPECT_EQ(Localize(kLoading), u"Chargement");  // byte-order mark skipped
  // There is no en_US file, so the default shows. Going back to de_DE must find "Laden" again:
  // neither the earlier language nor the miss may stick.
  UseLanguage("en_US");
  EXPECT_EQ(Localize(kLoading), u"Loading");
  UseLanguage("de_DE");
  EXPECT_EQ(Localize(kLoading), u"Laden");
}

TEST_F(LocalizerTest, FallsBackToThePrimaryLanguageFile) {
  WriteFile("de.txt", "$$$/ML/PluginLoader/Loading=Laden (de)\n");
  WriteFile("de_CH.txt", "$$$/ML/PluginLoader/Loading=Laden (CH)\n");
  // de_AT has no file of its own and ends at de.txt. For de_CH.UTF-8 the encoding suffix is
  // dropped, and de_CH.txt wins over de.txt. it_IT has neither file.
  UseLanguage("de_AT");
  EXPECT_EQ(Localize(kLoading), u"Laden (de)");
  UseLanguage("de_CH.UTF-8");
  EXPECT_EQ(Localize(kLoading), u"Laden (CH)");
  UseLanguage("it_IT");
  EXPECT_EQ(Localize(kLoading), u"Loading");
}

// A language setting that would name a file elsewhere reads no file at all.
TEST_F(LocalizerTest, LanguageNamingAnotherFolderReadsNothing) {
  // Lies one level above Translations, exactly where Translations/../evil.txt would lead.
  std::ofstream(mDir.Path() / "evil.txt") << "$$$/ML/PluginLoader/Loading=Hijacked\n";
  std::filesystem::create_directories(Folder() / "de");
  WriteFile("de.txt", "$$$/ML/PluginLoader/Loading=Laden\n");
  UseLanguage("../evil");
  EXPECT_EQ(Localize(kLoading), u"Loading");
}

TEST_F(LocalizerTest, LooksUpFromManyThreadsWhileTheLanguageChanges) {
  WriteFile("de_DE.txt", "$$$/ML/PluginLoader/Loading=Laden\n");
  WriteFile("fr_FR.txt", "$$$/ML/PluginLoader/Loading=Chargement\n");
  UseLanguage("de_DE");
  // Both languages translate the key, so even the default "Loading" counts as wrong: it would mean
  // a lookup saw a language without its entries.
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const std::u16string text = Localize(kLoading);
        if (text != u"Laden" && text != u"Chargement") ++unexpected;
      }
    });
  }
  // Starts with fr_FR at 0 and ends with de_DE at 49, switching on each pass while the four
  // threads look up.
  for (int i = 0; i < 50; ++i) UseLanguage(i % 2 ? "de_DE" : "fr_FR");
  // The threads use unexpected by reference, so they must end before it is read and goes out of
  // scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
