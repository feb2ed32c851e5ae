/*
 * Checks the text helpers of the parser against the general conversions of XKT::StringUtils, which
 * serve as the reference. The first test covers the decision which code pages allow 7-bit bytes to
 * be widened directly, the second the results of TextReader in both directions. A wrong yes in the
 * first would garble plain text without any error.
 */
#include <gtest/gtest.h>

#include <string>

#include "Host/Settings.h"
#include "PiPLText.h"
#include "XKT/StringUtils.h"

namespace {

using ML::pipl::IsAsciiCompatibleCodePage;

std::string SevenBitBytes() {
  // The zero byte is included, so the string must be passed with its size and not as a C string.
  std::string bytes;
  for (int c = 0; c < 0x80; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

// The direct widening of 7-bit text is right only where the code page
// itself maps every 7-bit byte to the same code point.
TEST(PiPLText, AsciiCompatibleCodePagesDecode7BitBytesAsThemselves) {
  const std::string bytes = SevenBitBytes();
  const std::u16string widened(bytes.begin(), bytes.end());
  std::vector<std::string> names = {"UTF-8", "utf8", "US-ASCII", "ANSI_X3.4-1968", "cp1252"};
  for (int page = 1250; page <= 1258; ++page) names.push_back("windows-" + std::to_string(page));
  // Part 12 is left out because the standard has no such part.
  for (int part : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15})
    names.push_back("ISO-8859-" + std::to_string(part));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsAsciiCompatibleCodePage(name));
    EXPECT_EQ(XKT::StringUtils::CodePageMultiByteToUnicode16(bytes, name), widened);
  }
  // Several names are near misses: 1249 lies just below the accepted range, 12520 only begins like
  // 1252, and "utf" is incomplete.
  for (const char* name : {"Shift_JIS", "cp932", "UTF-7", "UTF-16LE", "ibm-037", "ISO-2022-JP",
                           "windows-1249", "windows-12520", "ISO-8859-17", "", "utf"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsAsciiCompatibleCodePage(name));
  }
}

TEST(PiPLText, ReaderMatchesTheHostConversion) {
  for (const char* codePage : {"UTF-8", "windows-1252", "Shift_JIS", "UTF-7"}) {
    Host::SetSetting(Host::Setting::CodePage, codePage);
    // Created after the setting changes, so that the reader and the reference work with the same
    // code page.
    const ML::pipl::TextReader reader;
    // The second text holds characters that are special in some pages: "+" opens an encoded run in
    // UTF-7, for example.
    for (std::string text : {"Plain text", "A+B~{C}\\", "Caf\xE9", "\x83\x58\x83\x5E", ""}) {
      SCOPED_TRACE(testing::Message() << codePage << ": " << text);
      EXPECT_EQ(reader.CodePageText(text), XKT::StringUtils::CodePageMultiByteToUnicode16(text));
    }
    for (std::u16string text : {u"Plain text", u"A+B~{C}\\", u"Caf\u00E9", u"\u30B9\u30BF", u""}) {
      SCOPED_TRACE(testing::Message() << codePage << ": " << text.size() << " units");
      EXPECT_EQ(reader.MultiByteText(text), XKT::StringUtils::Unicode16ToCodePageMultiByte(text));
    }
  }
  // These tests have no fixture to restore the setting.
  Host::ClearSetting(Host::Setting::CodePage);
}

}  // namespace
