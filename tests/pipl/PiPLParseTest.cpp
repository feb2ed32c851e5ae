/*
 * Builds property lists in memory and checks what the getters of the created PiPL return: names,
 * category, kind, versions and entry point. A test describes the bytes with a PiPLBuilder, Make
 * turns them into a PiPL, and the getters are compared with the expected values. Tests that need
 * another language, code page or translation set it before they call Make. Many cases feed short,
 * empty or contradictory data, which has to end in a default value rather than an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "PiPLTestSupport.h"

namespace {

using piplbuild::PiPLBuilder;
using pipltest::PiPLTest;
using namespace ML;

class PiPLParse : public PiPLTest {};

TEST_F(PiPLParse, ReadsEveryValue) {
  const auto pipl = Make(PiPLBuilder()
                             .Integer(kPiPLKey_Kind, kPiPLKind_Effect)
                             .Pascal(kPiPLKey_Name, "Blur")
                             .Pascal(kPiPLKey_MatchName, "Fast Blur")
                             .Pascal(kPiPLKey_Category, "Blur & Sharpen")
                             .Integer(kPiPLKey_Version, 0x20001)
                             .Integer(kPiPLKey_SpecVersion, 13)
                             .CString(kPiPLKey_EntryPoint, "EffectMain", 3));
  EXPECT_FALSE(pipl->IsEmpty());
  EXPECT_EQ(pipl->GetName(), u"Blur");
  // The list stores "Fast Blur"; the effect kind puts "TZ." in front of it.
  EXPECT_EQ(pipl->GetMatchName().View(), "TZ.Fast Blur");
  EXPECT_EQ(pipl->GetCategory(), u"Blur & Sharpen");
  EXPECT_EQ(pipl->GetKind(), kPiPLKind_Effect);
  EXPECT_EQ(pipl->GetVersion(), 0x20001);
  EXPECT_EQ(pipl->GetSpecVersion(), 13);
  // Three zero bytes follow the text in the data, and the name ends before the first of them.
  EXPECT_EQ(pipl->GetEntryPointName(), u"EffectMain");
}

TEST_F(PiPLParse, ListWithoutPropertiesGivesDefaults) {
  for (int32_t count : {0, -1}) {
    SCOPED_TRACE(count);
    // The name is still in the bytes, but the count denies it, so it must not be read. A count of
    // -1 has to act like 0 and not like a huge unsigned number.
    const auto pipl = Make(PiPLBuilder().Pascal(kPiPLKey_Name, "Hidden").Count(count));
    EXPECT_EQ(pipl->GetName(), u"");
    EXPECT_TRUE(pipl->GetMatchName().IsEmpty());
    EXPECT_EQ(pipl->GetEntryPointName(), u"");
    EXPECT_EQ(pipl->GetKind(), 0);
    EXPECT_EQ(pipl->GetVersion(), 0);
    EXPECT_EQ(pipl->GetSpecVersion(), 0);
    // The list was parsed even though it had no properties, so the default category is set.
    EXPECT_EQ(pipl->GetCategory(), u"3rd Party");
  }
}

TEST_F(PiPLParse, CreateRefusesAnEmptyList) {
  // Only a vector without bytes is refused here; a list that merely has no properties is accepted
  // and gives defaults.
  EXPECT_THROW(PiPL::Create({}), std::out_of_range);
}

TEST_F(PiPLParse, ThirdPartyCategoryIsLocalizedAndNeverNormalized) {
  AddTranslation("de_DE", "$$$/Quintral/MediaLayer/Plugin/3rdPartyCategory=Veraltet");
  UseLanguage("de_DE");
  // Missing, empty and truncated category all fall back on the default; the
  // German default text "Veraltet" would become "Obsolete" if normalised.
  std::vector<uint8_t> truncated{9, 'x'};
  // The truncated value announces nine characters but holds one, so it counts as missing instead
  // of being cut to "x".
  for (const auto& builder : {PiPLBuilder(), PiPLBuilder().Pascal(kPiPLKey_Category, ""),
                              PiPLBuilder().Property(kPiPLKey_Category, truncated)}) {
    EXPECT_EQ(Make(builder)->GetCategory(), u"Veraltet");
  }
  // The same word stored in the list is an ordinary category and is normalised. Only the source of
  // the text separates this case from the ones above.
  EXPECT_EQ(Make(PiPLBuilder().Pascal(kPiPLKey_Category, "Veraltet"))->GetCategory(),
            u"Obsolete");
}

TEST_F(PiPLParse, GaussianBlurIsObsolete) {
  // No kind is set, so the match name stays without a prefix, and only its text can change the
  // category "Blur".
  auto category = [&](const char* matchName) {
    return Make(PiPLBuilder()
                    .Pascal(kPiPLKey_MatchName, matchName)
                    .Pascal(kPiPLKey_Category, "Blur"))
        ->GetCategory();
  };
  // This exact match name overrides the category in the list. The comparison is case-sensitive, so
  // the lower-case spelling below keeps "Blur".
  EXPECT_EQ(category("VLTR Gaussian Blur"), u"Obsolete");
  EXPECT_EQ(category("vltr gaussian blur"), u"Blur");
  // Without a category it is still the default.
  EXPECT_EQ(Make(PiPLBuilder().Pascal(kPiPLKey_MatchName, "VLTR Gaussian Blur"))->GetCategory(),
            u"3rd Party");
}

TEST_F(PiPLParse, OnlyTextsStartingWithTheKeyPrefixAreLocalized) {
  AddTranslation("en_US", "$$$/Test/Name=Translated");
  AddTranslation("en_US", "$$$/Test/Category=Translated Category");
  struct Case {
    const char* pascal;
    std::u16string name;
  } const cases[] = {
      {"$$$/Test/Name=Default", u"Translated"},
      {"$$$/Test/Unknown=Fallback", u"Fallback"},
      {"$$$", u"$$$"},
      {"$$ /Test/Name", u"$$ /Test/Name"},
      {"x$$$/Test/Name", u"x$$$/Test/Name"},
  };
  // A translation wins over the text after "=": the first case gives "Translated", not "Default".
  // Without a translation the text after "=" becomes the name, as in "Fallback".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pascal);
    EXPECT_EQ(Make(PiPLBuilder().Pascal(kPiPLKey_Name, c.pascal))->GetName(), c.name);
  }
  // Here the category key has no "=" part, and the translation is still found.
  const auto pipl = Make(PiPLBuilder()
                             .Pascal(kPiPLKey_Category, "$$$/Test/Category")
                             .Pascal(kPiPLKey_MatchName, "$$$/Test/Name"));
  EXPECT_EQ(pipl->GetCategory(), u"Translated Category");
  EXPECT_EQ(pipl->GetMatchName().View(), "$$$/Test/Name");  // never localised
}

TEST_F(PiPLParse, NarrowTextsUseTheSystemCodePage) {
  // In this code page 0xE9 is U+00E9 and 0xEF is U+00EF. Under the fixture's UTF-8 these single
  // bytes would be malformed text.
  UseCodePage("windows-1252");
  const auto pipl = Make(PiPLBuilder()
                             .Pascal(kPiPLKey_Name, "Caf\xE9")
                             .Pascal(kPiPLKey_MatchName, "Na\xEFve")
                             .CString(kPiPLKey_EntryPoint, "Entr\xE9"));
  EXPECT_EQ(pipl->GetName(), u"Caf\u00E9");
  // The match name is narrow text, unlike the other two, so the single byte 0xEF comes back as the
  // encoded form of U+00EF.
  EXPECT_EQ(pipl->GetMatchName().View(), "Na\u00EFve");
  EXPECT_EQ(pipl->GetEntryPointName(), u"Entr\u00E9");
}

TEST_F(PiPLParse, Versions) {
  struct Case {
    const char* what;
    PiPLBuilder builder;
    int32_t version;
  } const cases[] = {
      {"both: ePVR wins",
       PiPLBuilder().Integer(kPiPLKey_LegacyVersion, 1).Integer(kPiPLKey_Version, 2), 2},
      {"vers alone", PiPLBuilder().Integer(kPiPLKey_LegacyVersion, 3), 3},
      {"negative", PiPLBuilder().Integer(kPiPLKey_Version, -7), -7},
      // An integer shorter than 4 bytes is missing, so vers counts.
      {"short ePVR", PiPLBuilder().Property(kPiPLKey_Version, {1, 2, 3}).Integer(
                         kPiPLKey_LegacyVersion, 4), 4},
      {"longer data: first 4 bytes",
       PiPLBuilder().Property(kPiPLKey_Version, {5, 0, 0, 0, 9, 9}), 5},
  };
  // The short case has three bytes under the newer key, so the result is 4 from the older one. The
  // long case reads 5, 0, 0, 0 with the lowest byte first and ignores both nines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Make(c.builder)->GetVersion(), c.version);
  }
  // Kind and spec version have no second key to fall back on, so data that is too short gives 0.
  EXPECT_EQ(Make(PiPLBuilder().Property(kPiPLKey_Kind, {1, 2}))->GetKind(), 0);
  EXPECT_EQ(Make(PiPLBuilder().Property(kPiPLKey_SpecVersion, {}))->GetSpecVersion(), 0);
}

TEST_F(PiPLParse, MatchNamePrefixByKind) {
  struct Case {
    const char* what;
    int32_t kind;
    const char* matchName;  // null: no eMNA
    std::string expected;
  } const cases[] = {
      {"quick filter", kPiPLKind_QuickFilter, "Sharpen", "QK.Sharpen"},
      {"quick filter falls back on the name", kPiPLKind_QuickFilter, nullptr, "QK.Sharpen"},
      {"quick filter, empty eMNA", kPiPLKind_QuickFilter, "", "QK.Sharpen"},
      {"video filter", kPiPLKind_VideoFilter, "Wave", "MV.Wave"},
      {"video filter without eMNA", kPiPLKind_VideoFilter, nullptr, "MV."},
      {"effect", kPiPLKind_Effect, "Blur", "TZ.Blur"},
      {"effect without eMNA", kPiPLKind_Effect, nullptr, "TZ."},
      {"other kind", 0x41454658, "Plain", "Plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PiPLBuilder builder;
    // The name is "Sharpen" in every case, which shows that only the quick filter borrows it. The
    // other two prefixed kinds return the bare prefix when the match name is missing.
    builder.Integer(kPiPLKey_Kind, c.kind).Pascal(kPiPLKey_Name, "Sharpen");
    // Null leaves the property out, while "" stores one with an empty text; the quick filter must
    // treat both alike.
    if (c.matchName) builder.Pascal(kPiPLKey_MatchName, c.matchName);
    EXPECT_EQ(Make(builder)->GetMatchName().View(), c.expected);
  }
}

TEST_F(PiPLParse, EntryPointName) {
  // Six zero bytes end the data, and none of them may become part of the name.
  EXPECT_EQ(Make(PiPLBuilder().CString(kPiPLKey_EntryPoint, "EffectMain", 6))->GetEntryPointName(),
            u"EffectMain");
  // Without a zero byte the whole data is the name (the padding is not data).
  EXPECT_EQ(Make(PiPLBuilder().CString(kPiPLKey_EntryPoint, "Main", 0).Integer(
                kPiPLKey_Kind, 1))->GetEntryPointName(),
            u"Main");
  // The text is the last data in the list, so its end can come only from the property's size.
  EXPECT_EQ(Make(PiPLBuilder().CString(kPiPLKey_EntryPoint, "Ma", 0))->GetEntryPointName(),
            u"Ma");
}

TEST_F(PiPLParse, PascalLengthPastItsDataIsMissing) {
  // The length byte says 200, but two characters follow. The name is dropped whole instead of
  // being cut to "AB", and the category after it is still read, so one bad text does not stop the
  // parse.
  const auto pipl = Make(PiPLBuilder()
                             .Property(kPiPLKey_Name, {200, 'A', 'B'})
                             .Pascal(kPiPLKey_Category, "Keying"));
  EXPECT_EQ(pipl->GetName(), u"");
  EXPECT_EQ(pipl->GetCategory(), u"Keying");
}

}  // namespace
