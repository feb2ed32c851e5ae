// A key's values as one packed record: the keys table's "vals" column in a
// store of format 2, and the form in which the cache keeps them. Reading a
// key's values is one row; the cache holds the record's bytes as read
// instead of an allocation per value.
//
// The record is its entries one after another (their order means nothing),
// each:
//   type        1 byte: 1 string, 3 binary, 4 unsigned 32-bit, 11 unsigned 64-bit
//   name units  unsigned LEB128: code units of the name as created
//   folded      unsigned LEB128: code units of the folded name, 0 when it is
//               the name's ASCII lower case (A-Z lowered, as FoldName does for
//               plain ASCII) and so not stored
//   data size   unsigned LEB128, strings and binaries only: bytes of the data
//   name        UTF-16LE code units
//   folded name UTF-16LE code units (when stored)
//   data        4 bytes (32-bit) or 8 bytes (64-bit) little-endian, the
//               string's UTF-16LE code units, or the binary's bytes
// Nothing in a record is aligned: its texts and numbers are read with
// memcpy (the word functions of RegistryText.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "RegistryText.h"
#include "RegistryValue.h"

namespace XKT::registry {

// One entry of a record, pointing into it.
struct RecordEntry {
  ValueType type = ValueType::kBinary;
  const unsigned char* name = nullptr;
  uint32_t nameUnits = 0;
  const unsigned char* folded = nullptr;  // null: the name's ASCII lower case
  uint32_t foldedUnits = 0;
  const unsigned char* data = nullptr;
  uint32_t dataSize = 0;
  size_t begin = 0;  // where the entry starts in the record, and its end
  size_t end = 0;

  uint64_t Number() const {
    uint64_t number = 0;
    std::memcpy(&number, data, dataSize);  // little-endian: the low bytes first
    return number;
  }
};

// Walks a record's entries. A malformed record (an unknown type, a size
// past its end, a number of the wrong size) ends the walk with Malformed();
// nothing is read outside the record.
class RecordReader {
 public:
  RecordReader(const void* record, size_t size)
      : mAt(static_cast<const unsigned char*>(record)), mBegin(mAt), mEnd(mAt + size) {}
  // Values are found by walking a key's few entries: the common entry, whose
  // name sizes are below 128 and its data's below 16384, is read inline.
  bool Next(RecordEntry& out) {
    const size_t left = static_cast<size_t>(mEnd - mAt);
    uint32_t header, dataSize;
    if (left < 4 || ((mAt[1] | mAt[2]) & 0x80) != 0 || !CommonEntryLayout(left, header, dataSize))
      return NextInGeneral(out);
    const uint32_t nameUnits = mAt[1], foldedUnits = mAt[2];
    const size_t size = header + 2 * (nameUnits + foldedUnits) + dataSize;
    if (size > left) return NextInGeneral(out);
    out.type = static_cast<ValueType>(mAt[0]);
    out.nameUnits = nameUnits;
    out.foldedUnits = foldedUnits;
    out.name = mAt + header;
    out.folded = foldedUnits == 0 ? nullptr : out.name + 2 * nameUnits;
    out.data = out.name + 2 * (nameUnits + foldedUnits);
    out.dataSize = dataSize;
    out.begin = static_cast<size_t>(mAt - mBegin);
    mAt += size;
    out.end = static_cast<size_t>(mAt - mBegin);
    return true;
  }
  // The next entry whose name (or folded name, when stored) has `units`
  // code units; common entries of other sizes are stepped over by their
  // sizes alone.
  bool NextOfUnits(size_t units, RecordEntry& out) {
    for (;;) {
      const size_t left = static_cast<size_t>(mEnd - mAt);
      if (left >= 4 && mAt[2] == 0 && mAt[1] < 0x80 && mAt[1] != units) {
        const size_t skipped = CommonEntrySize(left);
        if (skipped != 0) {
          mAt += skipped;
          continue;
        }
      }
      if (!Next(out)) return false;
      if ((out.folded ? out.foldedUnits : out.nameUnits) == units) return true;
    }
  }
  bool Malformed() const { return mMalformed; }

 private:
  // The header and data sizes of a common entry at mAt, whose name sizes
  // are below 128 (`left` bytes remain, at least 4); false for any other
  // entry, which NextInGeneral reads.
  bool CommonEntryLayout(size_t left, uint32_t& header, uint32_t& dataSize) const {
    header = 3;
    switch (static_cast<ValueType>(mAt[0])) {
      case ValueType::kUInt32:
        dataSize = 4;
        return true;
      case ValueType::kUInt64:
        dataSize = 8;
        return true;
      case ValueType::kString:
      case ValueType::kBinary:
        dataSize = mAt[3];
        header = 4;
        if (dataSize >= 0x80) {
          if (left < 5 || (mAt[4] & 0x80) != 0) return false;
          dataSize = (dataSize & 0x7F) | uint32_t{mAt[4]} << 7;
          header = 5;
        }
        return mAt[0] != static_cast<unsigned char>(ValueType::kString) || dataSize % 2 == 0;
      default:
        return false;
    }
  }
  // The size of the common entry at mAt (as Next reads it inline) whose
  // folded name is not stored, or 0.
  size_t CommonEntrySize(size_t left) const {
    uint32_t header, dataSize;
    if (!CommonEntryLayout(left, header, dataSize)) return 0;
    const size_t size = header + 2 * size_t{mAt[1]} + dataSize;
    return size <= left ? size : 0;
  }
  bool NextInGeneral(RecordEntry& out);
  bool ReadSize(uint32_t& out);

  const unsigned char* mAt;
  const unsigned char* mBegin;
  const unsigned char* mEnd;
  bool mMalformed = false;
};

// Whether every entry of the record reads.
bool IsWellFormedRecord(const void* record, size_t size);

// The folded form of the name of `entry` equals `folded` (a folded name).
bool EntryHasFolded(const RecordEntry& entry, std::u16string_view folded);
// The entry of the record whose folded name is `folded`; false when none.
inline bool FindEntryFolded(const void* record, size_t size, std::u16string_view folded, RecordEntry& out) {
  for (RecordReader reader(record, size); reader.Next(out);)
    if (EntryHasFolded(out, folded)) return true;
  return false;
}
// The same for a plain ASCII name not folded yet (its folded form is its
// lower case). Entries of another size are passed over at one comparison.
bool EntryHasAsciiNameOfItsSize(const RecordEntry& entry, std::u16string_view ascii);
inline bool EntryHasAsciiName(const RecordEntry& entry, std::u16string_view ascii) {
  return (entry.folded ? entry.foldedUnits : entry.nameUnits) == ascii.size() &&
         EntryHasAsciiNameOfItsSize(entry, ascii);
}
// The entry's name as created, and its folded name.
UTF16String EntryName(const RecordEntry& entry);
UTF16String EntryFolded(const RecordEntry& entry);

// Appends one entry to a record being built: `name` as created with its
// folded form, a value of `type` whose data is `data` (numbers: `number`).
void AppendEntry(std::vector<unsigned char>& record, RawBytes name, RawBytes folded, ValueType type,
                 uint64_t number, RawBytes data);
// The same for a value of the interface.
void AppendEntry(std::vector<unsigned char>& record, std::u16string_view name, std::u16string_view folded,
                 const StoredValue& value);
// The same for an entry read from another record, its name and folded name
// kept as they are.
void AppendEntryWithValue(std::vector<unsigned char>& record, const RecordEntry& entry,
                          const StoredValue& value);

class StatementUse;
// Appends the value in a row of a store of format 1 (a row per value): the
// columns name, folded name, type and data from `first` on. A type this
// library does not write reads as bytes, as it always did.
void AppendFormat1Row(const StatementUse& row, int first, std::vector<unsigned char>& record);

}  // namespace XKT::registry
