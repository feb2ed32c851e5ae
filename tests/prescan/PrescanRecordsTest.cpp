// The records between a prescan worker and its parent: a report survives
// the trip, and bytes cut short or damaged (a worker that died mid-write, or
// that a plug-in scribbled over) are never read past.
#include <gtest/gtest.h>

#include "Posix/PrescanRecords.h"

namespace {

using namespace ML::prescan;
using ML::PlugHarbor::PluginFileOutcome;
using ML::PlugHarbor::PluginFileReport;

PluginFileReport SampleReport() {
  PluginFileReport report;
  report.outcome = PluginFileOutcome::kNotLoaded;
  report.loaders = {kelpcore::utility::Guid(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}})};
  report.reason = u"cannot be read: Permission denied \u00e9";
  report.duration = std::chrono::nanoseconds(123456789);
  report.cacheRefused = true;
  report.metaPlugins = {{0, 0x65464B54, u"Blur", u"TZ.Blur"}, {2, 0, u"", u""}};
  return report;
}

TEST(PrescanRecords, AReportAndLogBytesSurviveTheTripInOrder) {
  std::string stream = EncodeLogRecord("Loading /p/A.mvr\n") + EncodeReportRecord(7, SampleReport());
  bool malformed = false;
  const std::optional<Record> log = TakeRecord(stream, malformed);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->type, RecordType::kLog);
  EXPECT_EQ(log->payload, "Loading /p/A.mvr\n");
  const std::optional<Record> report = TakeRecord(stream, malformed);
  ASSERT_TRUE(report);
  EXPECT_TRUE(stream.empty());
  EXPECT_FALSE(malformed);
  const std::optional<FileReportRecord> decoded = DecodeReportRecord(report->payload);
  ASSERT_TRUE(decoded);
  const PluginFileReport expected = SampleReport();
  EXPECT_EQ(decoded->index, 7u);
  EXPECT_EQ(decoded->report.outcome, expected.outcome);
  EXPECT_EQ(decoded->report.loaders, expected.loaders);
  EXPECT_EQ(decoded->report.reason, expected.reason);
  EXPECT_EQ(decoded->report.duration, expected.duration);
  EXPECT_TRUE(decoded->report.cacheRefused);
  ASSERT_EQ(decoded->report.metaPlugins.size(), 2u);
  EXPECT_EQ(decoded->report.metaPlugins[0].matchName, u"TZ.Blur");
  EXPECT_EQ(decoded->report.metaPlugins[1].index, 2);
}

TEST(PrescanRecords, CutOrDamagedBytesAreNeverReadPast) {
  const std::string whole = EncodeReportRecord(1, SampleReport());
  for (size_t size = 0; size < whole.size(); ++size) {
    std::string cut = whole.substr(0, size);
    bool malformed = false;
    EXPECT_FALSE(TakeRecord(cut, malformed)) << size;
    EXPECT_FALSE(malformed) << "incomplete, not wrong";
    EXPECT_FALSE(DecodeReportRecord(std::string_view(whole).substr(5, size > 5 ? size - 5 : 0))) << size;
  }
  std::string unknownType = whole;
  unknownType[0] = 9;
  bool malformed = false;
  EXPECT_FALSE(TakeRecord(unknownType, malformed));
  EXPECT_TRUE(malformed);

  // A text count far beyond the payload, and an outcome out of range.
  std::string payload = whole.substr(5);
  std::string badOutcome = payload;
  badOutcome[4] = 42;
  EXPECT_FALSE(DecodeReportRecord(badOutcome));
  std::string longText = payload;
  const size_t reasonCount = 4 + 4 + 8 + 1 + 4 + 16;  // index, outcome, duration, flag, loaders
  longText[reasonCount + 3] = 0x7F;
  EXPECT_FALSE(DecodeReportRecord(longText));
}

}  // namespace
