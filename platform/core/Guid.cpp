#include "kelpcore/Guid.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelpcore::utility {
namespace {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": 36 characters, hyphens at these places.
constexpr size_t kBareLength = 36;
constexpr std::array<size_t, 4> kHyphens = {8, 13, 18, 23};

// Above every digit value: OR-ing the values of a run of characters shows
// whether any of them was not a hex digit.
constexpr uint8_t kNotHex = 0x10;

constexpr std::array<uint8_t, 128> kHexValues = [] {
  std::array<uint8_t, 128> values{};
  values.fill(kNotHex);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    values['A' + i] = static_cast<uint8_t>(10 + i);
    values['a' + i] = static_cast<uint8_t>(10 + i);
  }
  return values;
}();

inline unsigned HexValue(char16_t c) { return c < kHexValues.size() ? kHexValues[c] : kNotHex; }

// The places of the 32 digits in the bare form, in text order: the 16
// bytes Data1 (big-endian), Data2, Data3 and Data4 each take two of them.
constexpr std::array<uint8_t, 32> kDigitPlaces = [] {
  std::array<uint8_t, 32> places{};
  size_t next = 0;
  for (size_t i = 0; i < kBareLength; ++i) {
    bool hyphen = false;
    for (size_t place : kHyphens) hyphen = hyphen || place == i;
    if (!hyphen) places[next++] = static_cast<uint8_t>(i);
  }
  return places;
}();

// The eight Data4 bytes read as one big-endian number: comparing two of
// them compares the bytes in order.
uint64_t Data4AsNumber(const GUID& guid) {
  uint64_t value;
  static_assert(sizeof value == sizeof guid.Data4);
  std::memcpy(&value, guid.Data4, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

void AppendHex(UTF16String& out, uint64_t value, int digits) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::optional<Guid> Guid::FromString(std::u16string_view text) {
  if (text.size() == kBareLength + 2) {
    if (text.front() != u'{' || text.back() != u'}') return std::nullopt;
    text = text.substr(1, kBareLength);
  } else if (text.size() != kBareLength) {
    return std::nullopt;
  }
  if (text[kHyphens[0]] != u'-' || text[kHyphens[1]] != u'-' || text[kHyphens[2]] != u'-' ||
      text[kHyphens[3]] != u'-')
    return std::nullopt;

  uint8_t bytes[16];
  unsigned seen = 0;
#pragma GCC unroll 16
  for (size_t i = 0; i < 16; ++i) {
    const unsigned high = HexValue(text[kDigitPlaces[2 * i]]);
    const unsigned low = HexValue(text[kDigitPlaces[2 * i + 1]]);
    seen |= high | low;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (seen & kNotHex) return std::nullopt;

  GUID guid{};
  guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid.Data4, bytes + 8, sizeof guid.Data4);
  return Guid(guid);
}

UTF16String Guid::AsString() const {
  UTF16String text;
  text.reserve(kBareLength + 2);
  text.push_back(u'{');
  AppendHex(text, mGuid.Data1, 8);
  text.push_back(u'-');
  AppendHex(text, mGuid.Data2, 4);
  text.push_back(u'-');
  AppendHex(text, mGuid.Data3, 4);
  text.push_back(u'-');
  for (size_t i = 0; i < 8; ++i) {
    if (i == 2) text.push_back(u'-');
    AppendHex(text, mGuid.Data4[i], 2);
  }
  text.push_back(u'}');
  return text;
}

std::strong_ordering operator<=>(const Guid& a, const Guid& b) {
  const GUID& x = a.mGuid;
  const GUID& y = b.mGuid;
  if (auto order = x.Data1 <=> y.Data1; order != 0) return order;
  if (auto order = x.Data2 <=> y.Data2; order != 0) return order;
  if (auto order = x.Data3 <=> y.Data3; order != 0) return order;
  return Data4AsNumber(x) <=> Data4AsNumber(y);
}

}  // namespace kelpcore::utility
