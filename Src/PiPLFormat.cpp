/*
 * Searches a property list linearly, stopping at the first record whose key and id match.
 */
#include "PiPLFormat.h"

namespace ML::pipl {

std::optional<PropertyRecord> FindProperty(Bytes list, int32_t key, uint32_t id) {
  PropertyCursor cursor(list);
  while (auto record = cursor.Next())
    if (record->key == key && record->id == id) return record;
  return std::nullopt;
}

}  // namespace ML::pipl
