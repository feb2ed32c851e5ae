/*
 * Maps an effect's category, as spelled in the user's language, to the one spelling used for
 * grouping, and checks the result at two levels. The first test passes UTF-16 text and a language
 * straight to NormalizeEffectCategory. The others build a property list and read the category back
 * from the parsed object, so the bytes are first decoded with the code page, and a localisation
 * key is looked up, before the table applies. There the language and code page must be set before
 * the list is parsed.
 */
#include <gtest/gtest.h>

#include "EffectCategory.h"
#include "PiPLTestSupport.h"
#include "XKT/Language.h"

namespace {

using piplbuild::PiPLBuilder;
using pipltest::PiPLTest;
using namespace ML;

TEST(EffectCategory, ReplacementTable) {
  struct Case {
    uint16_t language;
    // Matching ignores case, also beyond ASCII: the Swedish row is in capitals here and in small
    // letters in the parse test, with the same result. Text without a row comes back unchanged,
    // and several spellings may share one result, as "Keying" and "Trasparenza" do.
    std::u16string from, to;
  } const cases[] = {
      {XKT::kLanguage_German, u"COLOR CORRECTION", u"Farbkorrektur"},
      {XKT::kLanguage_German, u"Veraltet", u"Obsolete"},
      {XKT::kLanguage_German, u"weichzeichnungsfilter", u"Weich- und Scharfzeichnen"},
      {XKT::kLanguage_German, u"Weich- & Scharfzeichnen", u"Weich- und Scharfzeichnen"},
      {XKT::kLanguage_German, u"Rendering-Filter", u"Rendern"},
      {XKT::kLanguage_French, u"Flou", u"Nettet\u00E9"},
      {XKT::kLanguage_French, u"OBSOL\u00C8TE", u"Obsolete"},
      {XKT::kLanguage_French, u"interpr\u00E9ter", u"Rendu"},
      {XKT::kLanguage_Italian, u"Keying", u"Tipo di trasparenza"},
      {XKT::kLanguage_Italian, u"Trasparenza", u"Tipo di trasparenza"},
      {XKT::kLanguage_Italian, u"Tipo di trasparenza", u"Tipo di trasparenza"},
      {XKT::kLanguage_Italian, u"Video", u"Video"},
      {XKT::kLanguage_Spanish, u"Video", u"V\u00EDdeo"},
      {XKT::kLanguage_Spanish, u"Obsoleto", u"Obsolete"},
      {XKT::kLanguage_Dutch, u"verouderd", u"Obsolete"},
      {XKT::kLanguage_Swedish, u"F\u00D6R\u00C5LDRAD", u"Obsolete"},
      {XKT::kLanguage_Japanese, u"\u65E7\u30D0\u30FC\u30B8\u30E7\u30F3", u"Obsolete"},
      {XKT::kLanguage_Japanese, u"\u8ABF\u6574", u"\u8272\u8ABF\u88DC\u6B63"},
      {XKT::kLanguage_Japanese, u"\u30D6\u30E9\u30FC&\u30B7\u30E3\u30FC\u30D7",
       u"\u30D6\u30E9\u30FC\uFF06\u30B7\u30E3\u30FC\u30D7"},
      {XKT::kLanguage_Japanese, u"\u30B9\u30BF\u30A4\u30EB", u"\u30B9\u30BF\u30A4\u30E9\u30A4\u30BA"},
      // Replacements are whole-text matches only.
      {XKT::kLanguage_German, u"Color Correction 2", u"Color Correction 2"},
      {XKT::kLanguage_English, u"COLOR CORRECTION", u"COLOR CORRECTION"},
      {XKT::kLanguage_English, u"Veraltet", u"Veraltet"},
  };
  for (const Case& c : cases) {
    // c refers to the array element itself, so the pointer difference is the row's index.
    SCOPED_TRACE(testing::Message() << "language " << c.language << " case " << (&c - cases));
    EXPECT_EQ(NormalizeEffectCategory(c.from, c.language), c.to);
  }
  // "Obsolete" is what the rows for outdated effects produce, so it has to pass through unchanged
  // in these languages too.
  for (uint16_t language : {XKT::kLanguage_German, XKT::kLanguage_French, XKT::kLanguage_Italian,
                            XKT::kLanguage_Japanese, XKT::kLanguage_Spanish, XKT::kLanguage_Dutch,
                            XKT::kLanguage_Swedish, XKT::kLanguage_English}) {
    EXPECT_EQ(NormalizeEffectCategory(u"Obsolete", language), u"Obsolete");
  }
}

class EffectCategoryInParse : public PiPLTest {};

// The table's texts are the same on every system: its non-ASCII rows match
// whatever the multibyte code page, provided the plug-in's bytes are in it.
TEST_F(EffectCategoryInParse, NonAsciiRowsMatchInEveryCodePage) {
  struct Case {
    const char* locale;
    const char* codePage;
    // The same word in the bytes of the row's code page: the accented letter of the French word is
    // C3 A8 in UTF-8 and E8 in windows-1252. A hex escape runs on while hex digits follow; the
    // letters after these escapes are t, r and l, which end it.
    std::string bytes;
    std::u16string expected;
  } const cases[] = {
      {"fr_FR", "UTF-8", "Obsol\xC3\xA8te", u"Obsolete"},
      {"fr_FR", "windows-1252", "Obsol\xE8te", u"Obsolete"},
      {"sv_SE", "UTF-8", "F\xC3\xB6r\xC3\xA5ldrad", u"Obsolete"},
      {"sv_SE", "windows-1252", "F\xF6r\xE5ldrad", u"Obsolete"},
      {"es_ES", "UTF-8", "Video", u"V\u00EDdeo"},
      {"es_ES", "windows-1252", "Video", u"V\u00EDdeo"},
      {"ja_JP", "UTF-8", "\xE3\x82\xB9\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\xAB",
       u"\u30B9\u30BF\u30A4\u30E9\u30A4\u30BA"},
      {"ja_JP", "Shift_JIS", "\x83\x58\x83\x5E\x83\x43\x83\x8B",
       u"\u30B9\u30BF\u30A4\u30E9\u30A4\u30BA"},
      {"de_DE", "UTF-8", "Color Correction", u"Farbkorrektur"},
      {"en_US", "UTF-8", "Color Correction", u"Color Correction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " " << c.codePage);
    UseLanguage(c.locale);
    UseCodePage(c.codePage);
    // The length byte counts bytes, not letters: the French word is 9 in UTF-8 and 8 in
    // windows-1252.
    EXPECT_EQ(Make(PiPLBuilder().Pascal(kPiPLKey_Category, c.bytes))->GetCategory(), c.expected);
  }
}

TEST_F(EffectCategoryInParse, LocalizedCategoryIsNormalizedToo) {
  // The key must be resolved before the table is applied: "$$$/Cat/Key" has no row, but its
  // Italian text "Keying" has one.
  AddTranslation("it_IT", "$$$/Cat/Key=Keying");
  UseLanguage("it_IT");
  EXPECT_EQ(Make(PiPLBuilder().Pascal(kPiPLKey_Category, "$$$/Cat/Key"))->GetCategory(),
            u"Tipo di trasparenza");
}

}  // namespace
