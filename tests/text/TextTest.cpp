/*
 * Checks the text helpers: conversion between UTF-8 and UTF-16, widening of ASCII, case folding,
 * comparison that ignores simple case, and parsing of unsigned numbers. Nearly all tests run a
 * table of cases through free functions, with no state carried between calls. Two policies recur:
 * the converters put U+FFFD in place of bad input and carry on, while the number parser returns
 * false and leaves its output alone. Folding and comparing keep unpaired surrogates as they are.
 */
#include "kelpcore/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelpcore::utility::AsciiToUTF16;
using kelpcore::utility::FoldCase;
using kelpcore::utility::StringToNumber;
using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// One text in both encodings; name only labels a failing row.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Well-formed texts convert both ways without loss.
TEST(UtfConversion, RoundTripsWellFormedText) {
  // The row with the embedded nul passes its length of 3, because building a string from the bare
  // literal would stop at the nul and test just "a".
  const Utf8Case cases[] = {
      {"empty", "", u""},
      {"ascii", "Blur.tzx", u"Blur.tzx"},
      {"latin", "Obsol\xC3\xA8te", u"Obsol\u00E8te"},
      {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"supplementary", "\xF0\x9F\x8E\xAC", u"\U0001F3AC"},
      {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      // Runs of ASCII longer than a block of eight, before and after others.
      {"long ascii around others", "Name:\tGaussian Blur \xC3\xA8\xF0\x9F\x8E\xAC and a long ASCII tail\n",
       u"Name:\tGaussian Blur \u00E8\U0001F3AC and a long ASCII tail\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8to16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(UTF16to8(c.utf16), c.utf8) << c.name;
  }
}

TEST(UtfConversion, IllFormedUtf8BecomesReplacementCharacters) {
  // The number of U+FFFD follows from how far a sequence was valid. E6 97 is a correct start that
  // breaks off, so it gives one. In ED A0 80 the A0 may not follow ED, so no byte belongs to a
  // valid start and each of the three gives its own. The same rule makes two of C0 AF and four of
  // F4 90 80 80.
  const Utf8Case cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated at end", "a\xE6\x97", u"a\uFFFD"},
      {"truncated before ascii", "\xF0\x9F\x8Ez", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid byte", "\xFF", u"\uFFFD"},
      {"truncated after a long ascii run", "0123456789abcdef\xE6\x97", u"0123456789abcdef\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8to16(c.utf8), c.utf16) << c.name;
}

TEST(UtfConversion, LoneSurrogatesBecomeReplacementCharacters) {
  // Here the UTF-16 text is the input. D83C followed by DF3C would be the pair for U+1F33C; in
  // reverse order neither half has a partner, so two replacements of three bytes each come out.
  const struct {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"lone high at end", u"a\xD83C", "a\xEF\xBF\xBD"},
      {"lone low", u"\xDF3Cz", "\xEF\xBF\xBDz"},
      {"reversed pair", u"\xDF3C\xD83C", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lone high after a long ascii run", u"0123456789abcdef\xD83C", "0123456789abcdef\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF16to8(c.utf16), c.utf8) << c.name;
}

// A view into a larger buffer must not be read past its end.
TEST(UtfConversion, ReadsOnlyTheGivenView) {
  const std::string buffer = "ab\xE6\x97\xA5";
  // The view ends after E6, but the buffer goes on with 97 A5, which would complete U+65E5.
  // Reading too far would therefore give a plausible character instead of U+FFFD.
  EXPECT_EQ(UTF8to16(std::string_view(buffer).substr(0, 3)), u"ab\uFFFD");
  const std::u16string wide = u"ab\U0001F3AC";
  // U+1F3AC takes two units, so three units end between the halves of its pair.
  EXPECT_EQ(UTF16to8(std::u16string_view(wide).substr(0, 3)), "ab\xEF\xBF\xBD");
}

TEST(AsciiToUTF16, WidensSevenBitTextAndReplacesTheRest) {
  EXPECT_EQ(AsciiToUTF16("PiPL 1.0"), u"PiPL 1.0");
  // 0x7F is the last seven-bit value and stays. 0xE8 is beyond it and becomes one U+FFFD, with no
  // attempt to read it as part of UTF-8.
  EXPECT_EQ(AsciiToUTF16("a\xE8z\x7F"), u"a\uFFFDz\x7F");
  EXPECT_EQ(AsciiToUTF16(""), u"");
}

TEST(FoldCase, FoldsFullUnicode) {
  // Full folding can change the length: the sharp s row goes from 6 units to 7, and the single
  // ligature U+FB03 to 3. Callers cannot carry positions over from the original to the folded
  // text.
  const struct {
    const char* name;
    std::u16string text;
    std::u16string folded;
  } cases[] = {
      {"ascii", u"Blur.TZX", u"blur.tzx"},
      {"sharp s expands", u"Stra\u00DFe", u"strasse"},
      {"capital sharp s", u"\u1E9E", u"ss"},
      // Default folding, not Turkish: dotless i stays, dotted capital I decomposes.
      {"dotless i", u"\u0131", u"\u0131"},
      {"dotted capital I", u"\u0130", u"i\u0307"},
      {"capital I", u"I", u"i"},
      {"final sigma", u"\u03A3\u03BF\u03C6\u03CC\u03C2", u"\u03C3\u03BF\u03C6\u03CC\u03C3"},
      {"ligature expands threefold", u"\uFB03", u"ffi"},
      {"supplementary", u"\U00010400", u"\U00010428"},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldCase(c.text), c.folded) << c.name;
}

TEST(FoldCase, EqualIgnoringCaseMeansEqualFolds) {
  EXPECT_EQ(FoldCase(u"STRASSE"), FoldCase(u"stra\u00DFe"));
  // The final sigma folds to the ordinary one, so capitals match the lower-case word whichever
  // form it ends with.
  EXPECT_EQ(FoldCase(u"\u03A3\u0391\u03A3"), FoldCase(u"\u03C3\u03B1\u03C2"));
  EXPECT_NE(FoldCase(u"Blur"), FoldCase(u"Blurr"));
}

// A text made only of characters that expand must still fold completely.
TEST(FoldCase, LongExpandingTextIsNotCut) {
  const std::u16string text(1000, u'\uFB03');
  std::u16string expected;
  // 1000 units fold to 3000, so a result buffer of the input's size, or even twice that, is too
  // small.
  for (int i = 0; i < 1000; ++i) expected += u"ffi";
  EXPECT_EQ(FoldCase(text), expected);
}

TEST(FoldCase, KeepsUnpairedSurrogatesApart) {
  EXPECT_EQ(FoldCase(u"A\xD800"), std::u16string(u"a\xD800"));
  // If folding turned a lone surrogate into U+FFFD, two different texts would count as equal.
  EXPECT_NE(FoldCase(u"\xD800"), FoldCase(u"\uFFFD"));
}

TEST(EqualIgnoringSimpleCase, MatchesCodePointForCodePoint) {
  // Simple folding maps one code point to one code point, so it never makes up for a difference in
  // length: sharp s equals its capital U+1E9E but not "SS". This is where it differs from
  // comparing FoldCase results.
  const struct {
    const char* name;
    std::u16string a;
    std::u16string b;
    bool equal;
  } cases[] = {
      {"ascii", u"/P/Blur.DLL", u"/p/blur.dll", true},
      {"sharp s against SS", u"Stra\u00DFe", u"STRASSE", false},
      {"sharp s against capital sharp s", u"Stra\u00DFe", u"STRA\u1E9EE", true},
      {"ligature against its letters", u"\uFB03", u"ffi", false},
      {"dotted capital I against i", u"\u0130", u"i", false},
      {"sigma forms", u"\u03A3\u03C3\u03C2", u"\u03C3\u03A3\u03A3", true},
      {"supplementary", u"\U00010400", u"\U00010428", true},
      {"prefix", u"Blur", u"Blurr", false},
      {"unpaired surrogate", u"a\xD800", u"A\xD800", true},
      {"unpaired surrogate against replacement", u"\xD800", u"\uFFFD", false},
      {"empty", u"", u"", true},
  };
  // Both orders are checked because the relation must be symmetric; for "Blur" and "Blurr" the
  // shorter text comes first once and second once.
  for (const auto& c : cases) {
    EXPECT_EQ(kelpcore::utility::EqualIgnoringSimpleCase(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(kelpcore::utility::EqualIgnoringSimpleCase(c.b, c.a), c.equal) << c.name;
  }
}

TEST(StringToNumber, ReadsUnsignedDecimalNumbers) {
  // White space around the number, one plus sign and leading zeros are accepted. The limit applies
  // to the value and not to the digit count: twenty digits still give 4294967295, the largest
  // 32-bit value.
  const struct {
    std::u16string text;
    uint32_t value;
  } cases[] = {
      {u"0", 0},           {u"7", 7},
      {u"0042", 42},       {u"+5", 5},
      {u"  12\t", 12},     {u"\u00A03\u3000", 3},
      {u"4294967295", 4294967295u},
      {u"00000000004294967295", 4294967295u},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a call that returns true without writing is noticed.
    uint32_t out = 99;
    EXPECT_TRUE(StringToNumber(c.text, out)) << UTF16to8(c.text);
    EXPECT_EQ(out, c.value);
  }
}

TEST(StringToNumber, RejectsWhatIsNotAnUnsigned32BitNumber) {
  // Covers both sides of overflow: 4294967296 is one too many for 32 bits, and twenty nines do not
  // fit in 64 bits either. A minus sign is refused even before zero, and so is a digit outside
  // ASCII.
  const std::u16string cases[] = {
      u"",         u"   ",        u"+",           u"-1",     u"-0",
      u"1 2",      u"+ 1",        u"12a",         u"0x10",   u"1.5",
      u"4294967296", u"99999999999999999999", u"\uFF11",  // fullwidth digit one
  };
  for (const auto& text : cases) {
    uint32_t out = 99;
    EXPECT_FALSE(StringToNumber(text, out)) << UTF16to8(text);
    // A refused text leaves the caller's value as it was.
    EXPECT_EQ(out, 99u);
  }
}

}  // namespace
