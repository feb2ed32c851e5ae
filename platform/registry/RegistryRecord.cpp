/*
 * Writes key values into packed records and reads them back. The other append functions end in the
 * AppendEntry that takes raw bytes, which lays out one entry; RecordReader::NextInGeneral takes
 * entries apart in the same order, so the two must change together, along with the inline reading
 * in the header. An entry read this way only points into the record, which must stay alive and
 * unchanged while the entry is used. The matching functions compare names in place, while
 * EntryName and EntryFolded return copies.
 */
#include "RegistryRecord.h"

#include "RegistrySqlite.h"

namespace XKT::registry {
namespace {

bool IsNumber(ValueType type) { return type == ValueType::kUInt32 || type == ValueType::kUInt64; }

// Seven bits go out per byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02, which ReadSize turns back into 0x2C + (2 << 7) = 300.
void AppendSize(std::vector<unsigned char>& record, uint64_t size) {
  while (size >= 0x80) {
    record.push_back(static_cast<unsigned char>(size | 0x80));
    size >>= 7;
  }
  record.push_back(static_cast<unsigned char>(size));
}

void AppendBytes(std::vector<unsigned char>& record, const void* data, size_t size) {
  // Empty data may come with a null pointer, which must not reach the pointer arithmetic below.
  if (size == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  record.insert(record.end(), bytes, bytes + size);
}

// `folded` when it differs from the ASCII lower case of `name` (so it must
// be stored), else empty.
RawBytes FoldedToStore(RawBytes name, RawBytes folded) {
  // Lowering A-Z never changes the length, so another size already proves that the folded form
  // must be stored.
  if (folded.size != name.size) return folded;
  const auto* from = static_cast<const unsigned char*>(name.data);
  const auto* to = static_cast<const unsigned char*>(folded.data);
  for (size_t i = 0; i + 1 < name.size; i += 2) {
    char16_t unit, foldedUnit;
    std::memcpy(&unit, from + i, 2);
    std::memcpy(&foldedUnit, to + i, 2);
    // "Ab" with "ab" needs nothing stored; "É" with "é" does, as only A-Z are lowered here.
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
    if (unit != foldedUnit) return folded;
  }
  return {};
}

char16_t LowerAscii(char16_t unit) {
  // The cast wraps units below 'A' to large numbers, so one comparison checks both ends of the
  // range: '@' gives 0xFFFF, which is not below 26.
  return static_cast<char16_t>(unit + (static_cast<char16_t>(unit - u'A') < 26 ? u'a' - u'A' : 0));
}

char16_t UnitAt(const unsigned char* text, size_t index) {
  char16_t unit;
  std::memcpy(&unit, text + 2 * index, 2);
  return unit;
}

}  // namespace

// Reads at most five bytes, which carry 35 bits; hence the 64-bit sum and the check against
// UINT32_MAX. Fails when the record ends early or the fifth byte still announces another.
bool RecordReader::ReadSize(uint32_t& out) {
  uint64_t size = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (mAt == mEnd) return false;
    const unsigned char byte = *mAt++;
    size |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      if (size > UINT32_MAX) return false;
      out = static_cast<uint32_t>(size);
      return true;
    }
  }
  return false;
}

// Reads an entry of any size, checking everything before a pointer into it is handed out. On
// failure `out` may be partly filled and must not be used.
bool RecordReader::NextInGeneral(RecordEntry& out) {
  if (mAt == mEnd || mMalformed) return false;
  out.begin = static_cast<size_t>(mAt - mBegin);
  const auto type = static_cast<ValueType>(*mAt++);
  uint32_t dataSize = 0;
  bool read = ReadSize(out.nameUnits) && ReadSize(out.foldedUnits);
  switch (type) {
    case ValueType::kUInt32:
      dataSize = 4;
      break;
    case ValueType::kUInt64:
      dataSize = 8;
      break;
    case ValueType::kString:
    case ValueType::kBinary:
      read = read && ReadSize(dataSize);
      break;
    default:
      read = false;
  }
  const size_t left = static_cast<size_t>(mEnd - mAt);
  // Summed in 64 bits, so the largest sizes cannot wrap, and compared with the bytes left rather
  // than added to mAt, which could form a pointer past the end.
  const uint64_t needed = 2 * (static_cast<uint64_t>(out.nameUnits) + out.foldedUnits) + dataSize;
  if (!read || needed > left || (type == ValueType::kString && dataSize % 2 != 0)) {
    mMalformed = true;
    // With no bytes left, a further Next comes straight back here and returns false at the top.
    mEnd = mAt;  // the walk ends here
    return false;
  }
  out.type = type;
  out.name = mAt;
  mAt += 2 * size_t{out.nameUnits};
  out.folded = out.foldedUnits == 0 ? nullptr : mAt;
  mAt += 2 * size_t{out.foldedUnits};
  out.data = mAt;
  out.dataSize = dataSize;
  mAt += dataSize;
  out.end = static_cast<size_t>(mAt - mBegin);
  return true;
}

bool IsWellFormedRecord(const void* record, size_t size) {
  RecordReader reader(record, size);
  RecordEntry entry;
  while (reader.Next(entry)) {
  }
  // Next returns false both at the proper end and at a bad entry; only Malformed() tells them
  // apart. An empty record is well formed.
  return !reader.Malformed();
}

bool EntryHasFolded(const RecordEntry& entry, std::u16string_view folded) {
  if (entry.folded) return entry.foldedUnits == folded.size() && SameText(entry.folded, folded.data(), folded.size());
  // Without a stored folded form, only the entry's side is lowered below, so `folded` must already
  // be folded.
  if (entry.nameUnits != folded.size()) return false;
  for (size_t i = 0; i < folded.size(); ++i)
    if (LowerAscii(UnitAt(entry.name, i)) != folded[i]) return false;
  return true;
}

// The caller must have checked that the sizes match, as EntryHasAsciiName does; the loops read
// `ascii.size()` units of the entry without looking at its own count.
bool EntryHasAsciiNameOfItsSize(const RecordEntry& entry, std::u16string_view ascii) {
  const size_t units = ascii.size();
  if (entry.folded) {
    for (size_t i = 0; i < units; ++i)
      if (UnitAt(entry.folded, i) != LowerAscii(ascii[i])) return false;
    return true;
  }
  // Word at a time: a word of the name that is not plain ASCII cannot lower
  // to the lower case of an ASCII text.
  auto same = [](uint64_t query, uint64_t name) {
    // The mask rejects any of the four units at 0x80 or above.
    return (name & 0xFF80FF80FF80FF80ull) == 0 && LowerAsciiWord(query) == LowerAsciiWord(name);
  };
  // Shorter names need their own load: `units - 4` below would wrap.
  if (units < 4) return same(LoadShortWord(ascii.data(), units), LoadShortWord(entry.name, units));
  for (size_t i = 0; i + 4 <= units; i += 4)
    if (!same(LoadWord(ascii.data() + i), LoadWord(entry.name + 2 * i))) return false;
  // The last four units are compared again to cover the rest: for 6 units the loop checks 0 to 3
  // and this checks 2 to 5.
  return same(LoadWord(ascii.data() + units - 4), LoadWord(entry.name + 2 * (units - 4)));
}

UTF16String EntryName(const RecordEntry& entry) {
  UTF16String name(entry.nameUnits, u'\0');
  if (!name.empty()) std::memcpy(name.data(), entry.name, 2 * name.size());
  return name;
}

UTF16String EntryFolded(const RecordEntry& entry) {
  if (entry.folded) {
    UTF16String folded(entry.foldedUnits, u'\0');
    std::memcpy(folded.data(), entry.folded, 2 * folded.size());
    return folded;
  }
  UTF16String folded = EntryName(entry);
  for (char16_t& unit : folded) unit = LowerAscii(unit);
  return folded;
}

// String data must have an even size, or the reader rejects the entry. The bytes passed in must
// not lie in `record`, which may move as it grows.
void AppendEntry(std::vector<unsigned char>& record, RawBytes name, RawBytes folded, ValueType type,
                 uint64_t number, RawBytes data) {
  const RawBytes stored = FoldedToStore(name, folded);
  record.push_back(static_cast<unsigned char>(type));
  AppendSize(record, name.size / 2);
  AppendSize(record, stored.size / 2);
  // A number's size follows from its type, so none is written.
  if (!IsNumber(type)) AppendSize(record, data.size);
  // An odd last byte is dropped to agree with the unit count written above: 7 bytes count as 3
  // units and give 6 bytes.
  AppendBytes(record, name.data, name.size & ~size_t{1});
  AppendBytes(record, stored.data, stored.size & ~size_t{1});
  if (type == ValueType::kUInt32) {
    const auto low = static_cast<uint32_t>(number);
    AppendBytes(record, &low, sizeof low);
  } else if (type == ValueType::kUInt64) {
    AppendBytes(record, &number, sizeof number);
  } else {
    AppendBytes(record, data.data, data.size);
  }
}

void AppendEntry(std::vector<unsigned char>& record, std::u16string_view name, std::u16string_view folded,
                 const StoredValue& value) {
  const RawBytes nameBytes{name.data(), name.size() * 2};
  const RawBytes foldedBytes{folded.data(), folded.size() * 2};
  if (const auto* number = std::get_if<uint32_t>(&value)) {
    AppendEntry(record, nameBytes, foldedBytes, ValueType::kUInt32, *number, {});
  } else if (const auto* wide = std::get_if<uint64_t>(&value)) {
    AppendEntry(record, nameBytes, foldedBytes, ValueType::kUInt64, *wide, {});
  } else if (const auto* text = std::get_if<UTF16String>(&value)) {
    AppendEntry(record, nameBytes, foldedBytes, ValueType::kString, 0, RawBytes{text->data(), text->size() * 2});
  } else {
    const auto& bytes = std::get<std::vector<uint8_t>>(value);
    AppendEntry(record, nameBytes, foldedBytes, ValueType::kBinary, 0, RawBytes{bytes.data(), bytes.size()});
  }
}

void AppendEntryWithValue(std::vector<unsigned char>& record, const RecordEntry& entry,
                          const StoredValue& value) {
  // The names are copied out first, so `entry` may point into `record` itself even though
  // appending can move its bytes.
  const UTF16String name = EntryName(entry);
  const UTF16String folded = EntryFolded(entry);
  AppendEntry(record, name, folded, value);
}

void AppendFormat1Row(const StatementUse& row, int first, std::vector<unsigned char>& record) {
  // The columns name, folded, type and data from `first` on. A type this
  // library does not write reads as bytes.
  const RawBytes name = row.ColumnNameBytes(first);
  const RawBytes folded = row.ColumnNameBytes(first + 1);
  const int data = first + 3;
  switch (static_cast<ValueType>(row.ColumnInt64(first + 2))) {
    case ValueType::kUInt32:
      AppendEntry(record, name, folded, ValueType::kUInt32, static_cast<uint32_t>(row.ColumnInt64(data)), {});
      return;
    case ValueType::kUInt64:
      // SQLite integers are signed, so a number above INT64_MAX comes back negative and the cast
      // restores it: -1 becomes 18446744073709551615.
      AppendEntry(record, name, folded, ValueType::kUInt64, static_cast<uint64_t>(row.ColumnInt64(data)), {});
      return;
    case ValueType::kString: {
      const RawBytes text = row.ColumnTextBytes(data);
      // Cutting an odd last byte keeps the entry readable, since an odd string size would make the
      // whole record malformed.
      AppendEntry(record, name, folded, ValueType::kString, 0, RawBytes{text.data, text.size & ~size_t{1}});
      return;
    }
    default:
      // Unknown types are written as kBinary, because the reader stops at a type it does not know.
      AppendEntry(record, name, folded, ValueType::kBinary, 0, row.ColumnBlobBytes(data));
      return;
  }
}

}  // namespace XKT::registry
