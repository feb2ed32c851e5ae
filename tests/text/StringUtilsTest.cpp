/*
 * Checks conversion between UTF-16 and byte strings in named code pages, and in the system code
 * page taken from the CodePage setting. Tables of byte and text pairs cover clean round trips,
 * then bad bytes and unmappable characters, which are replaced rather than reported as errors.
 * Tests of the system code page change a setting shared by the process, so they do it through a
 * scoped object that clears it again.
 */
#include "XKT/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Host/Settings.h"

namespace {

namespace su = XKT::StringUtils;
using Host::Setting;

// Sets the system code page for one test and restores the previous state.
class SystemCodePage {
 public:
  explicit SystemCodePage(std::string name) { Host::SetSetting(Setting::CodePage, std::move(name)); }
  // Clears the setting instead of writing back an earlier value, so these objects follow one
  // another in separate scopes and are not nested.
  ~SystemCodePage() { Host::ClearSetting(Setting::CodePage); }
};

// The same text in both forms; narrow is encoded in codePage.
struct CodePageCase {
  const char* codePage;
  std::string narrow;
  std::u16string text;
};

TEST(CodePageConversion, ConvertsBothWaysInNamedCodePages) {
  const CodePageCase cases[] = {
      {"windows-1252", "Obsol\xE8te", u"Obsol\u00E8te"},
      {"windows-1252", "\x80 \x9F", u"\u20AC \u0178"},
      {"Shift_JIS", "\x83\x75\x83\x89\x81\x5B", u"\u30D6\u30E9\u30FC"},  // katakana "blur"
      {"Shift_JIS", "\x8E\x9E\x8A\xD4 1", u"\u6642\u9593 1"},
      {"UTF-8", "Obsol\xC3\xA8te", u"Obsol\u00E8te"},
      {"ISO-8859-7", "\xD3\xE1", u"\u03A3\u03B1"},
      {"windows-1252", "", u""},
  };
  // Each row is checked in both directions, so a row belongs here only if its bytes and its text
  // map to each other one to one.
  for (const auto& c : cases) {
    EXPECT_EQ(su::CodePageMultiByteToUnicode16(c.narrow, c.codePage), c.text) << c.codePage;
    EXPECT_EQ(su::Unicode16ToCodePageMultiByte(c.text, c.codePage), c.narrow) << c.codePage;
  }
}

TEST(CodePageConversion, UndecodableBytesBecomeReplacementCharacters) {
  const CodePageCase cases[] = {
      {"Shift_JIS", "a\x82", u"a\uFFFD"},        // lead byte at the end
      {"Shift_JIS", "\x82\xA0\x82", u"\u3042\uFFFD"},
      {"UTF-8", "a\xFFz", u"a\uFFFDz"},
      {"US-ASCII", "a\xE8z", u"a\uFFFDz"},
  };
  // Checked in one direction only, since the replacement character no longer tells which byte it
  // stood for. Decoding goes on after a bad byte: in "a\xFFz" the "z" survives.
  for (const auto& c : cases)
    EXPECT_EQ(su::CodePageMultiByteToUnicode16(c.narrow, c.codePage), c.text) << c.codePage;
}

TEST(CodePageConversion, UnmappableCharactersBecomeTheSubstitutionCharacter) {
  // windows-1252's substitution character is SUB (0x1A); Shift_JIS's is 0xFCFC.
  EXPECT_EQ(su::Unicode16ToCodePageMultiByte(u"a\u6642z", "windows-1252"), "a\x1Az");
  // The two code pages fail on opposite characters: U+00E8 exists in windows-1252 but not in
  // Shift_JIS, U+6642 the other way round.
  EXPECT_EQ(su::Unicode16ToCodePageMultiByte(u"a\u00E8z", "Shift_JIS"), "a\xFC\xFCz");
  // A lone surrogate cannot be written in any code page.
  EXPECT_EQ(su::Unicode16ToCodePageMultiByte(std::u16string(u"a\xD800z"), "windows-1252"), "a\x1Az");
  // UTF-8 has no SUB here; it writes U+FFFD, which is the bytes EF BF BD.
  EXPECT_EQ(su::Unicode16ToCodePageMultiByte(std::u16string(u"a\xD800z"), "UTF-8"), "a\xEF\xBF\xBDz");
}

TEST(CodePageConversion, SystemCodePageComesFromTheSetting) {
  {
    SystemCodePage codePage("windows-1252");
    EXPECT_EQ(su::SystemCodePage(), "windows-1252");
    EXPECT_EQ(XKT::MakeString("Obsol\xE8te"), u"Obsol\u00E8te");
    EXPECT_EQ(XKT::MakeStdString(u"Obsol\u00E8te"), "Obsol\xE8te");
    EXPECT_EQ(su::ToMultiByte(u"\u20AC"), "\x80");
  }
  {
    // The first scope has ended and cleared its setting, so correct results here show that the
    // converter follows the setting and is not kept from the first use.
    SystemCodePage codePage("Shift_JIS");
    EXPECT_EQ(XKT::MakeString("\x8E\x9E\x8A\xD4"), u"\u6642\u9593");
    EXPECT_EQ(su::Unicode16ToCodePageMultiByte(u"\u6642\u9593"), "\x8E\x9E\x8A\xD4");
  }
}

TEST(CodePageConversion, UnknownCodePageFallsBackToUtf8WithOneMessage) {
  // An unknown name is reported once per process, so every run of this test
  // asks for a name not asked for before.
  static int run = 0;
  const std::string name = "no-such-code-page-x9-" + std::to_string(++run);
  SystemCodePage codePage(name);
  // Capturing has to start before the first conversion, as that is the call expected to print the
  // message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(su::CodePageMultiByteToUnicode16("Obsol\xC3\xA8te"), u"Obsol\u00E8te");
  EXPECT_EQ(su::ToMultiByte(u"Obsol\u00E8te"), "Obsol\xC3\xA8te");
  EXPECT_EQ(su::SystemCodePage(), "UTF-8");
  const std::string messages = testing::internal::GetCapturedStderr();
  // The closing quote is part of the search, so that a name ending in 1 is not found inside one
  // ending in 10.
  EXPECT_THAT(messages, testing::HasSubstr(name + "\""));
  // The first and the last occurrence are at the same place, so there is exactly one, although
  // three calls met the unknown name. The check above rules out that both searches found nothing.
  EXPECT_EQ(messages.find(name + "\""), messages.rfind(name + "\""));
}

TEST(CodePageConversion, ConvertersAreUsableFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures] {
      // Odd threads use Shift_JIS and even ones windows-1252, so three threads at a time share a
      // code page while the others use another. Converter state leaking between calls would spoil
      // a round trip.
      const char* codePage = t % 2 ? "Shift_JIS" : "windows-1252";
      const std::u16string text = t % 2 ? u"\u6642\u9593" : u"Obsol\u00E8te";
      for (int i = 0; i < 300; ++i) {
        const std::string narrow = su::Unicode16ToCodePageMultiByte(text, codePage);
        if (su::CodePageMultiByteToUnicode16(narrow, codePage) != text) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
