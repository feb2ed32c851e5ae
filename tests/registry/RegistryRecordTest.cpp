// A key's values' record: every entry reads back as written, sizes of every
// width included, and a cut or damaged record ends its walk as malformed
// without reading past its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryRecord.h"

namespace {

using namespace XKT::registry;

// One entry as handed to AppendEntry. The folded name is given by hand rather than computed, so
// these tests check how it is stored and matched, not how folding works.
struct Written {
  UTF16String name;
  UTF16String folded;
  StoredValue value;
};

// The entries cover the edge cases: an empty name with an empty string, an empty byte value, a
// folded name longer than its original (6 units become 7), and data from 0 to 20000 bytes. No two
// share a folded name, so a lookup has one possible match.
std::vector<Written> Entries() {
  return {
      {u"DateLow", u"datelow", uint32_t{0xd53e8000}},
      {u"", u"", UTF16String()},
      {u"Wide", u"wide", uint64_t{0x8899aabbccddeeffull}},
      {u"Pipl", u"pipl", std::vector<uint8_t>(168, 7)},
      {u"Stra\u00DFe", u"strasse", UTF16String(u"S\u00FC\u00DF")},
      {UTF16String(130, u'N'), UTF16String(130, u'n'), std::vector<uint8_t>()},
      {u"Big", u"big", std::vector<uint8_t>(20000, 1)},
      {u"Text", u"text", UTF16String(9000, u'x')},
  };
}

std::vector<unsigned char> RecordOf(const std::vector<Written>& entries) {
  std::vector<unsigned char> record;
  for (const Written& entry : entries) AppendEntry(record, entry.name, entry.folded, entry.value);
  return record;
}

// Rebuilds the value in the same kind it was written as, so that one comparison checks both type
// and content.
StoredValue ValueOf(const RecordEntry& entry) {
  switch (entry.type) {
    case ValueType::kUInt32:
      return static_cast<uint32_t>(entry.Number());
    case ValueType::kUInt64:
      return entry.Number();
    case ValueType::kString: {
      // dataSize counts bytes and a UTF-16 unit takes two: the 9000-unit text is stored as 18000
      // bytes.
      UTF16String text(entry.dataSize / 2, u'\0');
      if (!text.empty()) std::memcpy(text.data(), entry.data, entry.dataSize);
      return text;
    }
    default:
      return std::vector<uint8_t>(entry.data, entry.data + entry.dataSize);
  }
}

TEST(RegistryRecordTest, EveryEntryReadsBackAsWritten) {
  const std::vector<Written> entries = Entries();
  const std::vector<unsigned char> record = RecordOf(entries);
  EXPECT_TRUE(IsWellFormedRecord(record.data(), record.size()));
  RecordReader reader(record.data(), record.size());
  RecordEntry entry;
  size_t read = 0, end = 0;
  for (; reader.Next(entry); ++read) {
    // Stops before entries[read] could index past the end if the reader yields too many entries.
    ASSERT_LT(read, entries.size());
    const Written& written = entries[read];
    SCOPED_TRACE(read);
    EXPECT_EQ(EntryName(entry), written.name);
    EXPECT_EQ(EntryFolded(entry), written.folded);
    EXPECT_TRUE(EntryHasFolded(entry, written.folded));
    EXPECT_TRUE(ValueOf(entry) == written.value);
    // Entries lie back to back: the first begins at 0, and each later one where the previous
    // ended.
    EXPECT_EQ(entry.begin, end);
    end = entry.end;
  }
  // Next returns false both at the end and on damage; only Malformed tells them apart.
  EXPECT_FALSE(reader.Malformed());
  EXPECT_EQ(read, entries.size());
  EXPECT_EQ(end, record.size());
}

TEST(RegistryRecordTest, CutOrDamagedRecordsAreMalformed) {
  const std::vector<unsigned char> record = RecordOf(Entries());
  // Cut anywhere but between two entries.
  std::vector<size_t> boundaries = {0};
  RecordReader whole(record.data(), record.size());
  // A cut at an entry's end leaves a shorter but valid record, and so does size 0, the empty
  // record.
  for (RecordEntry entry; whole.Next(entry);) boundaries.push_back(entry.end);
  for (size_t size = 0; size < record.size(); ++size) {
    // Copying each prefix gives it a buffer of its own, so the bytes cut off do not follow it in
    // memory.
    const std::vector<unsigned char> cut(record.begin(), record.begin() + static_cast<ptrdiff_t>(size));
    const bool boundary = std::find(boundaries.begin(), boundaries.end(), size) != boundaries.end();
    EXPECT_EQ(IsWellFormedRecord(cut.data(), cut.size()), boundary) << size;
  }
  // An unknown type, an odd string, sizes that never end or pass the end.
  const std::vector<std::vector<unsigned char>> damaged = {
      {2, 0, 0, 0},
      {1, 0, 0, 3, 'a', 'b', 'c'},
      {3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
      {3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
      {4, 0x7F, 0, 0, 0, 0, 0},
  };
  for (const auto& bytes : damaged) EXPECT_FALSE(IsWellFormedRecord(bytes.data(), bytes.size()));
}

TEST(RegistryRecordTest, AsciiNamesMatchWithoutCaseAndOnlyTheirOwnSize) {
  const std::vector<unsigned char> record = RecordOf(Entries());
  // Returns the name as written, not as searched. A miss needs its own marker because the empty
  // name is a real entry.
  auto find = [&](std::u16string_view ascii) {
    RecordReader reader(record.data(), record.size());
    for (RecordEntry entry; reader.Next(entry);)
      if (EntryHasAsciiName(entry, ascii)) return EntryName(entry);
    return UTF16String(u"(none)");
  };
  EXPECT_EQ(find(u"DATELOW"), u"DateLow");
  EXPECT_EQ(find(u"STRASSE"), u"Stra\u00DFe");  // through its stored folded form
  EXPECT_EQ(find(u""), u"");
  EXPECT_EQ(find(u"datelo"), u"(none)");
  EXPECT_EQ(find(u"stra"), u"(none)");
  EXPECT_EQ(find(UTF16String(130, u'n')), UTF16String(130, u'N'));
}

}  // namespace
