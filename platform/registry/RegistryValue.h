// A registry value as stored: its type is the alternative it holds. The
// type numbers written to a store are the Windows registry's (REG_SZ,
// REG_BINARY, REG_DWORD, REG_QWORD), so a store read with the sqlite3
// shell or exported as .reg text speaks the familiar numbers.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "kelpcore/StringTypes.h"

namespace XKT::registry {

enum class ValueType : int64_t { kString = 1, kBinary = 3, kUInt32 = 4, kUInt64 = 11 };

using StoredValue = std::variant<uint32_t, uint64_t, UTF16String, std::vector<uint8_t>>;

inline ValueType TypeOf(const StoredValue& value) {
  constexpr ValueType kTypes[] = {ValueType::kUInt32, ValueType::kUInt64, ValueType::kString,
                                  ValueType::kBinary};
  return kTypes[value.index()];
}

}  // namespace XKT::registry
