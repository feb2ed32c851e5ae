// A 16-byte GUID with the upper-case registry text form and a total order.
#pragma once

#include <compare>
#include <optional>

#include "WinTypes.h"
#include "kelpcore/StringTypes.h"

namespace kelpcore::utility {

class Guid {
 public:
  // The all-zero GUID.
  Guid() = default;
  explicit Guid(const GUID& bytes) : mGuid(bytes) {}

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, hex
  // digits of either case). Returns nullopt for anything else.
  static std::optional<Guid> FromString(std::u16string_view text);

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits;
  // FromString(AsString()) gives back the same GUID.
  UTF16String AsString() const;
  const GUID& GetGUID() const { return mGuid; }

  friend bool operator==(const Guid& a, const Guid& b) { return a.mGuid == b.mGuid; }
  // Total order: Data1, then Data2, then Data3 compared as unsigned numbers,
  // then the eight Data4 bytes in order. This is exactly the order of the
  // AsString() texts compared character by character.
  friend std::strong_ordering operator<=>(const Guid& a, const Guid& b);

 private:
  GUID mGuid{};
};

}  // namespace kelpcore::utility
