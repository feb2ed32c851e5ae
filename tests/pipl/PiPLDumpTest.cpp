/*
 * Compares the text that DumpInfo writes for a property list with the exact text expected. Each
 * test builds the list's bytes with PiPLBuilder, parses them through the fixture's Make and
 * collects the output with Dump; one dumps a default-constructed PiPL instead. The general values
 * come first, then the filter record and its parameters, then an empty line. The later tests
 * concern which parameter records are printed when the count, the indices or the sizes do not
 * agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PiPLTestSupport.h"
#include "kelpcore/UTF16OutputStream.h"

namespace {

using piplbuild::ParamFields;
using piplbuild::PiPLBuilder;
using pipltest::PiPLTest;
using namespace ML;

class PiPLDump : public PiPLTest {
 protected:
  static std::u16string Dump(const IPiPL& pipl) {
    kelpcore::UTF16StringOutputStream out;
    pipl.DumpInfo(out);
    return out.Take();
  }
};

TEST_F(PiPLDump, ValuesOnlyWithoutAFilterRecord) {
  // The dump has its own order: the category is stored before the versions but printed last. The
  // kind is printed as a decimal number, 1699105620 being 0x65464B54, and the match name gains the
  // prefix "TZ.".
  const auto pipl = Make(PiPLBuilder()
                             .Integer(kPiPLKey_Kind, kPiPLKind_Effect)
                             .Pascal(kPiPLKey_Name, "Blur")
                             .Pascal(kPiPLKey_MatchName, "Blur")
                             .Pascal(kPiPLKey_Category, "Stylize")
                             .Integer(kPiPLKey_Version, -2)
                             .Integer(kPiPLKey_SpecVersion, 12));
  EXPECT_EQ(Dump(*pipl),
            u"Name:\tBlur\n"
            u"MatchName:\tTZ.Blur\n"
            u"Kind:\t1699105620\n"
            u"Version:\t-2\n"
            u"SpecVersion:\t12\n"
            u"Category:\tStylize\n"
            u"\n");
}

TEST_F(PiPLDump, EmptyPiPL) {
  // An object that was never parsed has an empty category, while the parsed list without one in
  // the next test reports "3rd Party".
  EXPECT_EQ(Dump(PiPL()),
            u"Name:\t\nMatchName:\t\nKind:\t0\nVersion:\t0\nSpecVersion:\t0\nCategory:\t\n\n");
}

TEST_F(PiPLDump, FilterAndParameterRecords) {
  AddTranslation("en_US", "$$$/P/Amount=Amount");
  const auto pipl = Make(PiPLBuilder()
                             .Pascal(kPiPLKey_Name, "Wave")
                             .FilterInfo(3, 1, 255, 3)
                             .Param(0, ParamFields{"Speed", 10, 1, 0.5, 1e7})
                             // no record for parameter 1: its block is left out
                             .LocalizedParam(2, "$$$/P/Amount", ParamFields{"", 12, 2, -3, 1.0 / 3})
                             .Param(3, ParamFields{"Beyond the count", 13}));
  // Floating-point values have up to six significant digits, hence 1e+07 and 0.333333. Parameter 3
  // is absent because a count of 3 covers the indices 0 to 2.
  EXPECT_EQ(Dump(*pipl),
            u"Name:\tWave\n"
            u"MatchName:\t\n"
            u"Kind:\t0\n"
            u"Version:\t0\n"
            u"SpecVersion:\t0\n"
            u"Category:\t3rd Party\n"
            u"ANIM_FilterInfo - MajorVersion:\t3\n"
            u"ANIM_FilterInfo - MinorVersion:\t1\n"
            u"ANIM_FilterInfo - Number Parameters\t3\n"
            u"ANIM_FilterInfo - Flags:\t0xff\n"
            u"Param 0\n"
            u"Name:\tSpeed\n"
            u"ID:\t10\n"
            u"DataType:\t1\n"
            u"Valid Min:\t0.5\n"
            u"Valid Max:\t1e+07\n"
            u"Param 2\n"
            u"Name:\tAmount\n"
            u"ID:\t12\n"
            u"DataType:\t2\n"
            u"Valid Min:\t-3\n"
            u"Valid Max:\t0.333333\n"
            u"\n");
}

TEST_F(PiPLDump, FlagsInHexThenDecimalAgain) {
  struct Case {
    uint32_t flags;
    const char16_t* line;
  } const cases[] = {
      {0, u"ANIM_FilterInfo - Flags:\t0x0\n"},
      {0xDEADBEEF, u"ANIM_FilterInfo - Flags:\t0xdeadbeef\n"},
  };
  for (const Case& c : cases) {
    const std::u16string text =
        Dump(*Make(PiPLBuilder().FilterInfo(1, 0, c.flags, 1).Param(0, ParamFields{"P", 42})));
    EXPECT_NE(text.find(c.line), std::u16string::npos);
    // If the hex setting used for the flags stayed on in the stream, this id would read 2a.
    EXPECT_NE(text.find(u"ID:\t42\n"), std::u16string::npos);
  }
}

TEST_F(PiPLDump, ParameterCountIsBoundedByTheRecords) {
  // A filter record that claims two billion parameters, or fewer than none.
  for (int32_t count : {0x7FFFFFFF, -4}) {
    // With the huge count, 7 is a valid index and its record is printed, but the dump cannot step
    // through two billion indices to find it. With -4 no index is valid. Index 0x80000000 is above
    // both counts, yet negative when taken as a signed 32-bit number.
    const std::u16string text = Dump(*Make(
        PiPLBuilder().FilterInfo(1, 0, 0, count).Param(7, ParamFields{"Seven", 7}).Param(0x80000000u,
                                                                                      {})));
    EXPECT_EQ(text.find(u"Param 7\n") != std::u16string::npos, count > 0);
    EXPECT_EQ(text.find(u"Param -"), std::u16string::npos);
  }
}

TEST_F(PiPLDump, UnterminatedParameterNameEndsAtItsField) {
  // The 32 letters fill the name field and leave no room for a zero. The id follows at once, so
  // reading on would add its first byte, 1, to the name.
  const auto pipl = Make(PiPLBuilder()
                             .FilterInfo(1, 0, 0, 1)
                             .Param(0, ParamFields{std::string(32, 'N'), 1, 0, 0, 0, 'X'}));
  EXPECT_NE(Dump(*pipl).find(u"Name:\t" + std::u16string(32, u'N') + u"\nID:\t1\n"),
            std::u16string::npos);
}

// A large list in reverse order with gaps, repeated indices (the first
// record counts), an oversized record and records beyond the count gives the
// text of each parameter in ascending order, read from its own record.
TEST_F(PiPLDump, LargeListDumpsEachParameterFromItsFirstRecord) {
  constexpr int32_t kCount = 60000;
  // Gives each index its own values, so a mixed-up record shows: 1234 has type 4, minimum -34 and
  // maximum 234.5. The minus is applied to the integer, since a negated floating-point 0 would be
  // printed as "-0".
  const auto fields = [](int32_t i) {
    return ParamFields{"P" + std::to_string(i), i, i % 5, double(-(i % 100)), i % 1000 + 0.5};
  };
  PiPLBuilder builder;
  builder.FilterInfo(1, 0, 0, kCount);
  for (int32_t i = kCount - 1; i >= 0; --i) {
    if (i % 7 == 3) continue;  // no record
    if (i == 5) {
      // One byte more than the 100 of a plain parameter and not the 164 of a localised one, so the
      // record fits neither form.
      builder.Property(kPiPLKey_ParamAtom, std::vector<uint8_t>(101, 'x'), 5);  // too long: left out
      continue;
    }
    builder.Param(static_cast<uint32_t>(i), fields(i));
    // Stored after the real record with the same index; "Later" must not appear in the dump.
    if (i % 1000 == 0) builder.Param(static_cast<uint32_t>(i), ParamFields{"Later", -1});
  }
  builder.Param(kCount, fields(kCount));  // beyond the count

  // The part before the parameters is taken from a dump without parameter records, so this test
  // checks only the blocks themselves.
  std::u16string expected = Dump(*Make(PiPLBuilder().FilterInfo(1, 0, 0, kCount)));
  expected.pop_back();  // the closing empty line comes after the parameters
  for (int32_t i = 0; i < kCount; ++i) {
    if (i % 7 == 3 || i == 5) continue;
    const ParamFields p = fields(i);
    // Goes through int because std::to_string of a double would give "-34.000000".
    const std::string min = std::to_string(int(p.validMin));
    const std::string max = std::to_string(i % 1000) + ".5";
    const std::string block = "Param " + std::to_string(i) + "\nName:\t" + p.name + "\nID:\t" +
                              std::to_string(i) + "\nDataType:\t" + std::to_string(p.dataType) +
                              "\nValid Min:\t" + min + "\nValid Max:\t" + max + "\n";
    expected.append(block.begin(), block.end());
  }
  expected += u"\n";
  const std::u16string dump = Dump(*Make(builder));
  // The texts are megabytes long: show where they part, not all of them.
  const size_t at = static_cast<size_t>(
      std::mismatch(dump.begin(), dump.end(), expected.begin(), expected.end()).first - dump.begin());
  EXPECT_EQ(dump.size(), expected.size());
  // When the texts are equal, at is their common length; substr allows that position and gives an
  // empty string for both.
  EXPECT_EQ(dump.substr(at, 60), expected.substr(at, 60)) << "the texts part at " << at;
}

}  // namespace
