// The byte level of a property list: walking its records and decoding the
// data forms. Everything here is bounds-checked against the span it is given
// and never reads outside it; multi-byte numbers are little-endian whatever
// the host's byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ML::pipl {

using Bytes = std::span<const uint8_t>;

// Offsets of the list header and of a record header.
constexpr size_t kListHeaderSize = 8;
constexpr size_t kCountOffset = 4;
constexpr size_t kRecordHeaderSize = 16;

// "$$$/": the start of a localisation key.
constexpr std::string_view kLocalizationPrefix = "$$$/";

namespace detail {
template <class T>
std::optional<T> ReadLittleEndian(Bytes bytes) {
  if (bytes.size() < sizeof(T)) return std::nullopt;
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[i]) << (8 * i);
  return value;
}
}  // namespace detail

// Little-endian reads of the first bytes of `bytes`; nullopt when it is
// too short. Inline: a walk of a list reads three of them per record.
inline std::optional<uint32_t> ReadUInt32(Bytes bytes) {
  return detail::ReadLittleEndian<uint32_t>(bytes);
}
inline std::optional<int32_t> ReadInt32(Bytes bytes) {
  if (auto value = ReadUInt32(bytes)) return static_cast<int32_t>(*value);
  return std::nullopt;
}
inline std::optional<double> ReadDouble(Bytes bytes) {
  if (auto bits = detail::ReadLittleEndian<uint64_t>(bytes)) return std::bit_cast<double>(*bits);
  return std::nullopt;
}

struct PropertyRecord {
  int32_t key = 0;
  uint32_t id = 0;
  Bytes data;  // exactly the record's data length, inside the list
};

// Walks the records of a list in order. A list shorter than its header, or
// with a count below 1, has no records. The walk ends after `count` records,
// or at the first record whose header or data would run past the list.
class PropertyCursor {
 public:
  explicit PropertyCursor(Bytes list);
  // The next record, or nullopt at the end.
  std::optional<PropertyRecord> Next();

 private:
  Bytes mList;
  size_t mOffset = kListHeaderSize;
  uint32_t mRemaining = 0;
};

// The first record with this key and id; nullopt when there is none.
std::optional<PropertyRecord> FindProperty(Bytes list, int32_t key, uint32_t id);

// The text of a Pascal string (length byte, then the text); nullopt when the
// data is empty or the length byte runs past the data.
std::optional<std::string_view> ReadPascalString(Bytes data);
// The bytes up to the first zero byte, or all of them when there is none.
std::string_view ReadCString(Bytes data);

// True when the text begins with "$$$/" (byte comparison).
bool IsLocalizationKey(std::string_view text);
bool IsLocalizationKey(Bytes data);

}  // namespace ML::pipl
