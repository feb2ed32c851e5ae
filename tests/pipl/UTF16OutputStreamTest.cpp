/*
 * Compares the UTF-16 streams with what a standard stream would print, and checks flushing and the
 * conversion to UTF-8. Text collects in the string stream until Take returns it and leaves the
 * stream empty for the next case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "kelpcore/UTF16OutputStream.h"

namespace {

using kelpcore::UTF16StringOutputStream;

TEST(UTF16OutputStream, FormatsLikeADefaultStandardStream) {
  UTF16StringOutputStream out;
  out << u"a" << u'\t' << -12 << u' ' << 4000000000u << u' ' << -9000000000LL << u' ';
  // The base stays in force until it is changed, and -1 prints as its 32-bit pattern.
  out << kelpcore::hex << 255 << u' ' << -1 << u' ' << 0u << kelpcore::dec << u' ' << 255;
  EXPECT_EQ(out.Take(), u"a\t-12 4000000000 -9000000000 ff ffffffff 0 255");

  struct Case {
    double value;
    const char16_t* text;
  } const cases[] = {
      {0.0, u"0"},          {-3.0, u"-3"},          {0.5, u"0.5"},
      {1.0 / 3, u"0.333333"}, {123456.0, u"123456"}, {1234567.0, u"1.23457e+06"},
      {1e-5, u"1e-05"},     {1e100, u"1e+100"},     {std::numeric_limits<double>::infinity(), u"inf"},
      {-0.0, u"-0"},        {999999.0, u"999999"},  {-999999.0, u"-999999"},
      {1e6, u"1e+06"},      {std::numeric_limits<double>::quiet_NaN(), u"nan"},
  };
  out << kelpcore::hex;  // the base is for integers only
  // Six significant digits are kept: 999999 still fits, while 1234567 is rounded to 1.23457e+06.
  for (const Case& c : cases) {
    out << c.value;
    EXPECT_EQ(out.Take(), c.text);
  }
}

TEST(UTF16OutputStream, EndlWritesALineFeedAndFlushes) {
  struct Counting : UTF16StringOutputStream {
    int flushes = 0;
    void FlushUnits() override { ++flushes; }
  } out;
  out << u"x" << kelpcore::endl << kelpcore::flush;
  EXPECT_EQ(out.Text(), u"x\n");
  // One flush comes from endl and one from flush.
  EXPECT_EQ(out.flushes, 2);
}

TEST(UTF16OutputStream, UTF8AdapterJoinsSplitSurrogatePairs) {
  std::ostringstream narrow;
  {
    // The block destroys the adapter before the result is read, so the unpaired surrogate at the
    // end is written as U+FFFD.
    kelpcore::UTF8OutputStreamAdapter out(narrow);
    out << u"\u00E9" << u'\xD83D' << u'\xDE00' << u"!" << u'\xD800';
  }
  EXPECT_EQ(narrow.str(), "\xC3\xA9\xF0\x9F\x98\x80!\xEF\xBF\xBD");
}

}  // namespace
