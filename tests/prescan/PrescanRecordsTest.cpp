// The records between a prescan worker and its parent: a report survives
// the trip, and bytes cut short or damaged (a worker that died mid-write, or
// that a plug-in scribbled over) are never read past.
#include <gtest/gtest.h>

#include "LoadingHarness.h"
#include "Posix/PrescanRecords.h"
#include "XKT/Registry.h"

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

// A worker's copy of a file's cache key, written by the parent when the
// worker ended before it committed: every value type, nested keys and empty
// values come back as they were; a copy cut short or of an unknown value
// type is refused whole, and a file without a key says so.
class CacheKeyCopyTest : public loadingtest::LoadingTest {};

TEST_F(CacheKeyCopyTest, AFileKeyIsWrittenBackAsTheWorkerSawIt) {
  XKT::RegistryKey source;
  ASSERT_GE(source.Create(XKT::kRegistryRoot_User, u"Copy\\Source"), 0);
  source.SetUInt32Value(u"Ignore", 0);
  source.SetUInt64Value(u"Date", 0x123456789ABCull);
  source.SetStringValue(u"Reason", u"caf\u00e9");
  source.SetStringValue(u"", u"");
  source.SetBinaryValue(u"PiPL", {0, 1, 2, 255});
  source.SetBinaryValue(u"Empty", {});
  XKT::RegistryKey loader, inner;
  ASSERT_GE(loader.Create(source, u"Loader"), 0);
  loader.SetStringValue(u"FactoryGuid", u"{0000000B-0000-0000-0000-00000000000B}");
  ASSERT_GE(inner.Create(loader, u"Inner"), 0);

  const std::string record = EncodeCacheKeyRecord(7, &source);
  std::string stream = record;
  bool malformed = false;
  const std::optional<Record> taken = TakeRecord(stream, malformed);
  ASSERT_TRUE(taken && !malformed);
  EXPECT_EQ(taken->type, RecordType::kCacheKey);
  const std::optional<CacheKeyRecord> copy = DecodeCacheKeyRecord(taken->payload);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->index, 7u);
  EXPECT_TRUE(copy->present);

  XKT::RegistryKey target;
  ASSERT_GE(target.Create(XKT::kRegistryRoot_User, u"Copy\\Target"), 0);
  ASSERT_TRUE(WriteCacheKeyCopy(copy->key, target));
  uint32_t number = 1;
  uint64_t wide = 0;
  UTF16String text;
  std::vector<uint8_t> binary;
  EXPECT_EQ(target.GetUInt32Value(u"Ignore", number), 0);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(target.GetUInt64Value(u"Date", wide), 0);
  EXPECT_EQ(wide, 0x123456789ABCull);
  EXPECT_EQ(target.GetStringValue(u"Reason", text), 0);
  EXPECT_EQ(text, u"caf\u00e9");
  EXPECT_EQ(target.GetStringValue(u"", text), 0);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(target.GetBinaryValue(u"PiPL", binary), 0);
  EXPECT_EQ(binary, (std::vector<uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(target.GetBinaryValue(u"Empty", binary), 0);
  EXPECT_TRUE(binary.empty());
  XKT::RegistryKey copiedLoader, copiedInner;
  ASSERT_EQ(copiedLoader.Open(target, u"Loader"), 0);
  EXPECT_EQ(copiedLoader.GetStringValue(u"FactoryGuid", text), 0);
  EXPECT_EQ(text, u"{0000000B-0000-0000-0000-00000000000B}");
  EXPECT_EQ(copiedInner.Open(copiedLoader, u"Inner"), 0);
  // Written back, the copy reads as the source does.
  EXPECT_EQ(EncodeCacheKeyRecord(7, &target), record);

  const std::string payload = taken->payload;
  for (size_t size = 0; size < payload.size(); ++size)
    EXPECT_FALSE(DecodeCacheKeyRecord(payload.substr(0, size))) << size;
  EXPECT_FALSE(DecodeCacheKeyRecord(payload + "x")) << "bytes past the key";
  // The first value's type byte: after index, flag, count and its name.
  std::string unknownType = payload;
  unknownType[4 + 1 + 4 + 4] = 9;  // the first name is the empty one
  EXPECT_FALSE(DecodeCacheKeyRecord(unknownType));

  stream = EncodeCacheKeyRecord(3, nullptr);
  const std::optional<Record> none = TakeRecord(stream, malformed);
  ASSERT_TRUE(none);
  const std::optional<CacheKeyRecord> absent = DecodeCacheKeyRecord(none->payload);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->present);
  EXPECT_EQ(absent->index, 3u);
}

}  // namespace
