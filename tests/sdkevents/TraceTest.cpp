// Trace categories, the trace sink, the SDK reports' trace lines and the
// default assertion dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <locale>
#include <sstream>
#include <string>

#include "Host/Settings.h"
#include "PlugHarbor/SDKErrors.h"
#include "SDKEventTrace.h"
#include "TestEnvironment.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Threads.h"

namespace {

using Host::Setting;

// Sends trace output to a file in the fixture's own temporary directory, so each test reads back
// what it traced itself. Categories are left to the tests, since a direct call to Trace needs
// none.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { Host::SetSetting(Setting::TraceFile, mTraceFile); }
  // The settings outlive the fixture, so both are cleared to keep later tests from tracing into a
  // directory that belongs to this one.
  void TearDown() override {
    Host::ClearSetting(Setting::TraceCategories);
    Host::ClearSetting(Setting::TraceFile);
  }
  // Binary mode keeps the \r\n line ends as written. If nothing was traced and no file exists, the
  // result is an empty string.
  std::string Traced() const {
    std::ifstream in(mTraceFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Must stay above mTraceFile, whose initializer uses the directory; members are initialized in
  // order of declaration.
  phtest::TempDir mDir;
  std::string mTraceFile = mDir.Slash() + "trace.txt";
};

TEST_F(TraceTest, CategoryListDecidesWhatIsEnabled) {
  // A level after the colon is an upper limit: "ML.QD:6" lets level 6 through, "ML.QD:5" does not,
  // and "*:3" admits level 2. A limit that is not a number enables nothing. A parent entry counts
  // only when includeParents is set, and a child entry does not enable its parent.
  const struct {
    const char* list;
    const char* category;
    int level;
    bool includeParents;
    bool enabled;
  } cases[] = {
      {"", "ML.QD.SetSDKErrorString", 6, true, false},
      {"*", "ML.QD.SetSDKErrorString", 6, true, true},
      {"ML.QD.SetSDKErrorString", "ML.QD.SetSDKErrorString", 6, false, true},
      {"ML.QD", "ML.QD.SetSDKErrorString", 6, true, true},
      {"ML.QD", "ML.QD.SetSDKErrorString", 6, false, false},
      {"ML.Q", "ML.QD.SetSDKErrorString", 6, true, false},  // not a whole name
      {"ML.QD.SetSDKErrorString.Sub", "ML.QD.SetSDKErrorString", 6, true, false},
      {"ml.qd", "ML.QD.SetSDKErrorString", 6, true, false},  // names are exact
      {" Other , ML.QD ", "ML.QD.SetSDKErrorString", 6, true, true},
      {"ML.QD:6", "ML.QD.SetSDKErrorString", 6, true, true},
      {"ML.QD:5", "ML.QD.SetSDKErrorString", 6, true, false},
      {"ML.QD:six", "ML.QD.SetSDKErrorString", 6, true, false},
      {"*:3", "Anything", 2, true, true},
      {",,", "Anything", 1, true, false},
  };
  for (const auto& c : cases) {
    Host::SetSetting(Setting::TraceCategories, c.list);
    EXPECT_EQ(kelpcore::debug::TraceEnabled(c.category, c.level, c.includeParents), c.enabled)
        << "list \"" << c.list << "\", category " << c.category;
  }
}

TEST_F(TraceTest, ErrorAndWarningReportsTraceOneLineWithTheFirstTextOnly) {
  // One entry is enough for both reports, because ML.QD is the parent of both category names.
  Host::SetSetting(Setting::TraceCategories, "ML.QD");
  ML::SDKErrors::SetSDKErrorString(u"Fehler \u00FC", u"not traced");
  ML::SDKErrors::SetSDKInfoString(u"information is never traced", u"");
  ML::SDKErrors::SetSDKWarningString(u"careful", u"");

  const std::string thread = std::to_string(kelpcore::threads::GetCurrentThreadID());
  // The single character U+00FC arrives as the two UTF-8 bytes C3 BC. An exact comparison also
  // proves that neither the details nor the information text was traced.
  EXPECT_EQ(Traced(), "<" + thread + "> <ML.QD.SetSDKErrorString> <6> Fehler \xC3\xBC\r\n" +
                          "<" + thread + "> <ML.QD.SetSDKWarningString> <6> careful\r\n");
  // The reports entered the shared event buffer as well, so they are taken out again.
  ML::SDKErrors::ClearEventBuffer(false);
}

// A host may set a global locale that groups digits; the line's numbers stay
// plain decimal.
TEST(SDKTraceLine, NumbersIgnoreTheGlobalLocale) {
  // With this facet as part of the global locale, a newly made stream would print 1234567 as
  // 1,234,567.
  struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The new locale owns the facet and deletes it. The former locale is put back before the check,
  // so nothing after this test sees the grouping.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new Grouping));
  const std::string line = ML::FormatSDKTraceLine(1234567, "ML.QD.SetSDKErrorString", 6, u"x");
  std::locale::global(previous);
  EXPECT_EQ(line, "<1234567> <ML.QD.SetSDKErrorString> <6> x\r\n");
}

TEST_F(TraceTest, EnabledAnswerFollowsSettingChanges) {
  // One category object is asked throughout, so an answer remembered from an earlier setting would
  // show up as a failure. "Test" enables it as the parent of "Test.Category".
  ML::SDKTraceCategory category("Test.Category");
  Host::SetSetting(Setting::TraceCategories, "");
  EXPECT_FALSE(category.Enabled());
  Host::SetSetting(Setting::TraceCategories, "Test");
  EXPECT_TRUE(category.Enabled());
  Host::SetSetting(Setting::TraceCategories, "Other");
  EXPECT_FALSE(category.Enabled());
}

TEST_F(TraceTest, SinkFollowsTheTraceFileSetting) {
  kelpcore::debug::Trace("one\r\n");
  // The path changes between two writes, and the first file must still hold just the first line
  // afterwards.
  const std::string second = mDir.Slash() + "second.txt";
  Host::SetSetting(Setting::TraceFile, second);
  kelpcore::debug::Trace("two\r\n");
  EXPECT_EQ(Traced(), "one\r\n");
  std::ifstream in(second, std::ios::binary);
  std::string line;
  // getline removes the \n and leaves the \r, hence the expected "two\r".
  std::getline(in, line);
  EXPECT_EQ(line, "two\r");

  // With no trace file set, the text goes to standard error instead, unchanged.
  Host::ClearSetting(Setting::TraceFile);
  ::testing::internal::CaptureStderr();
  kelpcore::debug::Trace("three\r\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "three\r\n");
}

TEST(AssertDialog, DefaultWritesToStandardErrorAndAnswersOne) {
  ::testing::internal::CaptureStderr();
  // Title and text are joined by a colon and a space and end in a plain \n, unlike the trace
  // lines; the UTF-8 bytes pass through as they are.
  EXPECT_EQ(kelpcore::debug::DisplayAssert("Exception Occurred!", "message \xC3\xBC"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception Occurred!: message \xC3\xBC\n");
}

}  // namespace
