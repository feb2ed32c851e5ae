#include "PiPLFormat.h"

#include <algorithm>
#include <bit>

namespace ML::pipl {
namespace {

std::string_view AsText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

PropertyCursor::PropertyCursor(Bytes list) : mList(list) {
  if (list.size() < kListHeaderSize) return;
  const int32_t count = *ReadInt32(list.subspan(kCountOffset));
  mRemaining = count > 0 ? static_cast<uint32_t>(count) : 0;
}

std::optional<PropertyRecord> PropertyCursor::Next() {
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

std::optional<PropertyRecord> FindProperty(Bytes list, int32_t key, uint32_t id) {
  PropertyCursor cursor(list);
  while (auto record = cursor.Next())
    if (record->key == key && record->id == id) return record;
  return std::nullopt;
}

std::optional<std::string_view> ReadPascalString(Bytes data) {
  if (data.empty()) return std::nullopt;
  const size_t length = data[0];
  if (length > data.size() - 1) return std::nullopt;
  return AsText(data.subspan(1, length));
}

std::string_view ReadCString(Bytes data) {
  const auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return AsText(data.first(static_cast<size_t>(end - data.begin())));
}

bool IsLocalizationKey(std::string_view text) { return text.starts_with(kLocalizationPrefix); }

bool IsLocalizationKey(Bytes data) { return IsLocalizationKey(AsText(data)); }

}  // namespace ML::pipl
