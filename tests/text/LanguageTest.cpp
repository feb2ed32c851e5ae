/*
 * Checks how the language setting turns into a numeric language ID, its primary part and a locale
 * name. Each case writes the setting and then queries XKT, so the answers must follow a change
 * within one process. The setting is shared by the whole process, so the fixture clears it after
 * each test.
 */
#include "XKT/Language.h"

#include <gtest/gtest.h>

#include "Host/Settings.h"

namespace {

class LanguageTest : public testing::Test {
 protected:
  void TearDown() override { Host::ClearSetting(Host::Setting::Language); }
  static void UseLanguage(const std::string& language) {
    Host::SetSetting(Host::Setting::Language, language);
  }
};

TEST_F(LanguageTest, LanguageIdsOfLocales) {
  // An ID holds the primary language in its low 10 bits and the sublanguage above them: 0x0C07 is
  // primary 0x07 with sublanguage 3. An unknown country takes sublanguage 1, so de_LI gives (1 <<
  // 10) | 0x07 = 0x0407.
  const struct {
    const char* locale;
    uint16_t id;
    uint16_t primary;
  } cases[] = {
      {"en_US", 0x0409, XKT::kLanguage_English},  {"en_GB", 0x0809, XKT::kLanguage_English},
      {"de_DE", 0x0407, XKT::kLanguage_German},   {"de_AT", 0x0C07, XKT::kLanguage_German},
      {"de_CH", 0x0807, XKT::kLanguage_German},   {"fr_FR", 0x040C, XKT::kLanguage_French},
      {"fr_CA", 0x0C0C, XKT::kLanguage_French},   {"it_IT", 0x0410, XKT::kLanguage_Italian},
      {"ja_JP", 0x0411, XKT::kLanguage_Japanese}, {"es_ES", 0x0C0A, XKT::kLanguage_Spanish},
      {"es_MX", 0x080A, XKT::kLanguage_Spanish},  {"nl_NL", 0x0413, XKT::kLanguage_Dutch},
      {"sv_SE", 0x041D, XKT::kLanguage_Swedish},  {"pt_BR", 0x0416, 0x16},
      {"ko_KR", 0x0412, 0x12},                    {"zh_CN", 0x0804, 0x04},
      {"zh_TW", 0x0404, 0x04},                    {"ru_RU", 0x0419, 0x19},
      // Spelling variants of a known locale.
      {"de-AT", 0x0C07, XKT::kLanguage_German},   {"DE_at", 0x0C07, XKT::kLanguage_German},
      {"fr_CA.UTF-8", 0x0C0C, XKT::kLanguage_French},
      // A known language with an unknown or no country: SUBLANG_DEFAULT.
      {"de_LI", 0x0407, XKT::kLanguage_German},   {"sv", 0x041D, XKT::kLanguage_Swedish},
      {"ja_US", 0x0411, XKT::kLanguage_Japanese}, {"pl_PL", 0x0415, 0x15},
      // An unknown language, or no usable setting: en_US.
      {"xx_YY", 0x0409, XKT::kLanguage_English},  {"C", 0x0409, XKT::kLanguage_English},
      {"", 0x0409, XKT::kLanguage_English},       {"de/DE", 0x0409, XKT::kLanguage_English},
  };
  for (const auto& c : cases) {
    UseLanguage(c.locale);
    // The locale is streamed into the failure text because all cases share these two lines.
    EXPECT_EQ(XKT::GetLanguageID(), c.id) << c.locale;
    EXPECT_EQ(XKT::GetPrimaryLanguageID(), c.primary) << c.locale;
  }
}

TEST_F(LanguageTest, LanguageStringIsTheLocaleName) {
  UseLanguage("de_DE");
  EXPECT_EQ(XKT::GetLanguageString(), u"de_DE");
  // The encoding and the modifier after the country are cut off.
  UseLanguage("ja_JP.UTF-8@x");
  EXPECT_EQ(XKT::GetLanguageString(), u"ja_JP");
  // The text names one registry key, so a separator never gets through.
  UseLanguage("de\\DE");
  // A bad separator discards the whole setting; the leading "de" is not salvaged.
  EXPECT_EQ(XKT::GetLanguageString(), u"en_US");
}

}  // namespace
