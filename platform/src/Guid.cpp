#include "kelpcore/Guid.h"

#include <array>
#include <cstddef>

namespace kelpcore::utility {
namespace {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": 36 characters, hyphens at these places.
constexpr size_t kBareLength = 36;
constexpr std::array<size_t, 4> kHyphens = {8, 13, 18, 23};

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool IsHyphenPlace(size_t i) {
  for (size_t place : kHyphens)
    if (i == place) return true;
  return false;
}

// Reads `digits` hex digits starting at `at`; false when one is not hex.
bool ReadHex(std::u16string_view text, size_t at, size_t digits, uint64_t& value) {
  value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return true;
}

std::u16string_view WithoutBraces(std::u16string_view text) {
  if (text.size() == kBareLength + 2 && text.front() == u'{' && text.back() == u'}')
    return text.substr(1, kBareLength);
  return text;
}

void AppendHex(UTF16String& out, uint64_t value, int digits) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::optional<Guid> Guid::FromString(std::u16string_view text) {
  const std::u16string_view bare = WithoutBraces(text);
  if (bare.size() != kBareLength) return std::nullopt;
  for (size_t i = 0; i < kBareLength; ++i)
    if (IsHyphenPlace(i) != (bare[i] == u'-')) return std::nullopt;

  GUID guid{};
  uint64_t value = 0;
  if (!ReadHex(bare, 0, 8, value)) return std::nullopt;
  guid.Data1 = static_cast<uint32_t>(value);
  if (!ReadHex(bare, 9, 4, value)) return std::nullopt;
  guid.Data2 = static_cast<uint16_t>(value);
  if (!ReadHex(bare, 14, 4, value)) return std::nullopt;
  guid.Data3 = static_cast<uint16_t>(value);
  // Data4: two bytes before the last hyphen, six after it.
  constexpr std::array<size_t, 8> kData4At = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < kData4At.size(); ++i) {
    if (!ReadHex(bare, kData4At[i], 2, value)) return std::nullopt;
    guid.Data4[i] = static_cast<uint8_t>(value);
  }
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
  for (size_t i = 0; i < 8; ++i)
    if (auto order = x.Data4[i] <=> y.Data4[i]; order != 0) return order;
  return std::strong_ordering::equal;
}

}  // namespace kelpcore::utility
