// The byte level of a property list: walking its records and decoding the
// data forms. Everything here is bounds-checked against the span it is given
// and never reads outside it; multi-byte numbers are little-endian whatever
// the host's byte order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes.data(), sizeof value);
  } else {
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[i]) << (8 * i);
  }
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
// Inline: the parse of every list walks it.
class PropertyCursor {
 public:
  explicit PropertyCursor(Bytes list) : mList(list) {
    if (list.size() < kListHeaderSize) return;
    const int32_t count = *ReadInt32(list.subspan(kCountOffset));
    mRemaining = count > 0 ? static_cast<uint32_t>(count) : 0;
  }

  // The next record, or nullopt at the end.
  std::optional<PropertyRecord> Next() {
    if (mRemaining == 0) return std::nullopt;
    const Bytes rest = mList.subspan(mOffset);  // the offset never passes the end
    const auto length =
        rest.size() >= kRecordHeaderSize ? ReadUInt32(rest.subspan(12)) : std::nullopt;
    if (!length || *length > rest.size() - kRecordHeaderSize) {
      mRemaining = 0;  // a truncated record ends the walk: its successors cannot be found
      return std::nullopt;
    }
    const PropertyRecord record{*ReadInt32(rest.subspan(4)), *ReadUInt32(rest.subspan(8)),
                                rest.subspan(kRecordHeaderSize, *length)};
    // 64-bit arithmetic: a length near 4 GiB must not wrap the step.
    const uint64_t step = kRecordHeaderSize + ((uint64_t{*length} + 3) & ~uint64_t{3});
    mOffset = static_cast<size_t>(std::min<uint64_t>(mOffset + step, mList.size()));
    --mRemaining;
    return record;
  }

 private:
  Bytes mList;
  size_t mOffset = kListHeaderSize;
  uint32_t mRemaining = 0;
};

// The first record with this key and id; nullopt when there is none.
std::optional<PropertyRecord> FindProperty(Bytes list, int32_t key, uint32_t id);

// The bytes that the list's header and its records take (each record padded
// to four bytes as the format lays them out), at most the whole buffer: the
// length at which the host keeps a list that a meta-plug-in hands over in a
// buffer of the size it claimed. A buffer no longer than the header is
// taken whole. What lies past the records is not part of the list, and the
// parse never reads it.
size_t PropertyListLength(Bytes buffer);

inline std::string_view AsText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The text of a Pascal string (length byte, then the text); nullopt when the
// data is empty or the length byte runs past the data.
inline std::optional<std::string_view> ReadPascalString(Bytes data) {
  if (data.empty()) return std::nullopt;
  const size_t length = data[0];
  if (length > data.size() - 1) return std::nullopt;
  return AsText(data.subspan(1, length));
}

// The bytes up to the first zero byte, or all of them when there is none.
inline std::string_view ReadCString(Bytes data) {
  const auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return AsText(data.first(static_cast<size_t>(end - data.begin())));
}

// True when the text begins with "$$$/" (byte comparison).
inline bool IsLocalizationKey(std::string_view text) { return text.starts_with(kLocalizationPrefix); }
inline bool IsLocalizationKey(Bytes data) { return IsLocalizationKey(AsText(data)); }

}  // namespace ML::pipl
