#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PiPLBuilder.h"
#include "PiPLFormat.h"

namespace {

using piplbuild::PiPLBuilder;
// Both keys read the same in either byte order, so tests using them say nothing about byte order;
// the 'kind' test covers that.
constexpr int32_t kKeyA = 0x41414141;
constexpr int32_t kKeyB = 0x42424242;

std::optional<std::vector<uint8_t>> Find(const std::vector<uint8_t>& list, int32_t key,
                                         uint32_t id = 0) {
  const auto record = ML::pipl::FindProperty(list, key, id);
  if (!record) return std::nullopt;
  return std::vector<uint8_t>(record->data.begin(), record->data.end());
}

// Uses at, so an offset outside the list throws instead of writing past its end.
void PutUInt32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

TEST(PiPLFormat, FindsRecordsByKeyAndIdAcrossPadding) {
  // The first record's length field holds 5, not 8, so the walk has to round up to reach the next
  // record. Id 0 is a value like others, not a wildcard: key B with id 0 skips the record with id
  // 7.
  const auto list = PiPLBuilder()
                        .Property(kKeyA, {1, 2, 3, 4, 5})  // 3 bytes of padding follow
                        .Property(kKeyB, {9}, 7)
                        .Property(kKeyB, {8})
                        .Property(kKeyA, {6})  // a second record with the same key and id
                        .Bytes();
  EXPECT_EQ(Find(list, kKeyA), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Find(list, kKeyB, 7), (std::vector<uint8_t>{9}));
  EXPECT_EQ(Find(list, kKeyB, 0), (std::vector<uint8_t>{8}));
  EXPECT_EQ(Find(list, kKeyB, 1), std::nullopt);
  EXPECT_EQ(Find(list, 0x43434343), std::nullopt);
}

TEST(PiPLFormat, ReadsKeysLittleEndianWhateverTheVendor) {
  // 'kind' is stored as the bytes 64 6E 69 6B.
  std::vector<uint8_t> list = {0, 0, 0, 0, 1, 0, 0, 0, 'X', 'X', 'X', 'X', 0x64, 0x6E, 0x69, 0x6B,
                               0, 0, 0, 0, 4, 0, 0, 0, 0x54, 0x4B, 0x46, 0x65};
  const auto record = ML::pipl::FindProperty(list, 0x6B696E64, 0);
  ASSERT_TRUE(record);
  EXPECT_EQ(ML::pipl::ReadInt32(record->data), 0x65464B54);  // 'eFKT'
}

// A count or length that would run past the buffer makes the property
// missing, and with it every record after it.
TEST(PiPLFormat, BoundsOfTheWalk) {
  // 48 bytes: the header takes 0 to 7, record A 8 to 27 and record B 28 to 47, with B's data byte
  // at 44.
  const auto good = PiPLBuilder().Property(kKeyA, {1, 2, 3, 4}).Property(kKeyB, {5}).Bytes();
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
    bool findsA, findsB;
  };
  auto withCount = [&](int32_t count) {
    auto list = good;
    PutUInt32(list, 4, static_cast<uint32_t>(count));
    return list;
  };
  auto withLengthOfA = [&](uint32_t length) {
    auto list = good;
    // The list's header is 8 bytes; vendor, key and id take 12 more before the length.
    PutUInt32(list, 8 + 12, length);
    return list;
  };
  // Rounding 0xFFFFFFFD up to a multiple of 4 in 32 bits gives 0, so such a length could seem to
  // fit. Cutting 6 bytes leaves 42, which ends inside B's 16-byte header; cutting 4 leaves 44,
  // where the header is whole but the data byte is gone.
  const Case cases[] = {
      {"intact", good, true, true},
      {"empty buffer", {}, false, false},
      {"header cut short", {0, 0, 0, 0, 1, 0}, false, false},
      {"count 0", withCount(0), false, false},
      {"negative count", withCount(-5), false, false},
      {"count 1 stops after the first", withCount(1), true, false},
      {"count larger than the records", withCount(1000), true, true},
      {"length past the end", withLengthOfA(1000), false, false},
      {"length near 4 GiB", withLengthOfA(0xFFFFFFFDu), false, false},
      {"record header cut short", std::vector<uint8_t>(good.begin(), good.end() - 6), true, false},
      {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 4), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Find(c.list, kKeyA).has_value(), c.findsA);
    EXPECT_EQ(Find(c.list, kKeyB).has_value(), c.findsB);
  }
}

TEST(PiPLFormat, LastRecordMayOmitItsPadding) {
  auto list = PiPLBuilder().Property(kKeyA, {1}).Bytes();
  // Takes the three padding bytes off, leaving 25: 8 of list header, 16 of record header and 1 of
  // data.
  list.resize(list.size() - 3);
  EXPECT_EQ(Find(list, kKeyA), (std::vector<uint8_t>{1}));
}

// The length a list takes inside a larger buffer: its header and records,
// each padded to four bytes, never past the buffer.
TEST(PiPLFormat, PropertyListLengthIsWhatTheRecordsTake) {
  using ML::pipl::PropertyListLength;
  const auto list = PiPLBuilder().Property(kKeyA, {1, 2, 3, 4, 5}).Property(kKeyB, {9}).Bytes();
  ASSERT_EQ(list.size(), 8u + 16 + 8 + 16 + 4);
  std::vector<uint8_t> claimed = list;
  claimed.resize(4096, 0);
  EXPECT_EQ(PropertyListLength(claimed), list.size());
  EXPECT_EQ(PropertyListLength(list), list.size());
  // The last record's padding cut off: the buffer's end.
  EXPECT_EQ(PropertyListLength(std::span(list).first(list.size() - 3)), list.size() - 3);
  // A record that runs past the buffer ends the walk before it.
  EXPECT_EQ(PropertyListLength(std::span(list).first(list.size() - 4)), 8u + 16 + 8);
  // No records, or only a header or less: the header, or the whole buffer.
  std::vector<uint8_t> empty(64, 0);
  EXPECT_EQ(PropertyListLength(empty), 8u);
  EXPECT_EQ(PropertyListLength(std::span(empty).first(5)), 5u);
  EXPECT_EQ(PropertyListLength({}), 0u);
}

TEST(PiPLFormat, DataForms) {
  using ML::pipl::ReadCString;
  using ML::pipl::ReadPascalString;
  const std::vector<uint8_t> pascal = {3, 'a', 'b', 'c', 0};
  EXPECT_EQ(ReadPascalString(pascal), "abc");
  EXPECT_EQ(ReadPascalString(std::vector<uint8_t>{0}), "");
  // No length byte at all gives no value, whereas a length of 0 is a valid empty string. A length
  // beyond the data also gives no value, not a shortened text.
  EXPECT_EQ(ReadPascalString(std::vector<uint8_t>{}), std::nullopt);
  EXPECT_EQ(ReadPascalString(std::vector<uint8_t>{4, 'a', 'b'}), std::nullopt);

  EXPECT_EQ(ReadCString(std::vector<uint8_t>{'a', 'b', 0, 'c'}), "ab");
  // A C string may end with its data; the zero is not required.
  EXPECT_EQ(ReadCString(std::vector<uint8_t>{'a', 'b'}), "ab");

  // Only the first four bytes count, FE FF FF FF being -2; the fifth is ignored, but three are too
  // few.
  EXPECT_EQ(ML::pipl::ReadInt32(std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 9}), -2);
  EXPECT_EQ(ML::pipl::ReadInt32(std::vector<uint8_t>{1, 2, 3}), std::nullopt);

  EXPECT_TRUE(ML::pipl::IsLocalizationKey(std::string_view("$$$/a")));
  // The slash is part of the mark, so three dollar signs alone are ordinary text.
  EXPECT_FALSE(ML::pipl::IsLocalizationKey(std::string_view("$$$")));
  EXPECT_FALSE(ML::pipl::IsLocalizationKey(std::string_view("$$ /a")));
}

}  // namespace
