/*
 * Searches and measures a property list through PropertyCursor, so a truncated record ends both
 * walks and what follows it is neither found nor counted.
 */
#include "PiPLFormat.h"

namespace ML::pipl {

std::optional<PropertyRecord> FindProperty(Bytes list, int32_t key, uint32_t id) {
  PropertyCursor cursor(list);
  while (auto record = cursor.Next())
    if (record->key == key && record->id == id) return record;
  return std::nullopt;
}

size_t PropertyListLength(Bytes buffer) {
  if (buffer.size() <= kListHeaderSize) return buffer.size();
  size_t end = kListHeaderSize;
  PropertyCursor cursor(buffer);
  while (const std::optional<PropertyRecord> record = cursor.Next()) {
    const size_t dataEnd = static_cast<size_t>(record->data.data() - buffer.data()) + record->data.size();
    // Five data bytes in the first record end at 29, giving 32, or the buffer's size if smaller.
    end = std::max(end, std::min(buffer.size(), (dataEnd + 3) & ~size_t{3}));
  }
  return end;
}

}  // namespace ML::pipl
