// The PlugHarbor plug-in kit: everything a plug-in module needs to describe
// itself to the host. Include this one header (C++20, GCC or Clang, ELF).
//
//   #include <PlugHarbor/SDK/PluginKit.h>
//   namespace sdk = PlugHarbor::SDK;
//
//   PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindEffect),
//                   sdk::Name("Blur"),
//                   sdk::MatchName("Blur"),
//                   sdk::Category("Blur & Sharpen"),
//                   sdk::Version(0x00010000),
//                   sdk::SpecVersion(2),
//                   sdk::EntryPoint("EffectMain"));
//
//   PLUGHARBOR_ENTRY_POINT(EffectMain) { return 0; }
//
// Every property is built at compile time: the kit counts the bytes, writes
// the lengths, the padding and the little-endian numbers, and refuses texts
// that do not fit (a compile error in the constant expressions that
// PLUGHARBOR_PIPL and PLUGHARBOR_RESOURCE evaluate, never a corrupt list). PLUGHARBOR_PIPL puts
// the finished list into the module as its "PiPL" resource; the host reads
// it from the file without running any of the module's code.
//
// Texts are written as they should reach the host, in the system's multibyte
// code page (UTF-8 on most Linux systems). A name or category that starts
// with "$$$/" is a localisation key ("$$$/Path/Key=Default text") that the
// host looks up in its own translations.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace PlugHarbor::SDK {

// A four-character code as the host reads it: the first character in the
// most significant byte ("eFKT" is 0x65464B54).
using FourCC = int32_t;

consteval FourCC MakeFourCC(const char (&code)[5]) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(code[i]);
  return static_cast<FourCC>(value);
}

// Plug-in kinds with a meaning for the host: effect modules (".tzx", match
// names get "TZ."), video filters ("MV.") and quick filters ("QK.").
inline constexpr FourCC kKindEffect = MakeFourCC("eFKT");
inline constexpr FourCC kKindVideoFilter = MakeFourCC("VFlt");
inline constexpr FourCC kKindQuickFilter = MakeFourCC("7QFM");

// Property keys.
inline constexpr FourCC kKeyMatchName = MakeFourCC("eMNA");
inline constexpr FourCC kKeyName = MakeFourCC("name");
inline constexpr FourCC kKeyCategory = MakeFourCC("catg");
inline constexpr FourCC kKeyVersion = MakeFourCC("ePVR");
inline constexpr FourCC kKeyLegacyVersion = MakeFourCC("vers");
inline constexpr FourCC kKeySpecVersion = MakeFourCC("eSVR");
inline constexpr FourCC kKeyKind = MakeFourCC("kind");
inline constexpr FourCC kKeyEntryPoint = MakeFourCC("wx86");
inline constexpr FourCC kKeyFilterInfo = MakeFourCC("aFLT");
inline constexpr FourCC kKeyParameter = MakeFourCC("aPAR");

// The vendor code written into every record unless a property says
// otherwise (WithVendor). The host does not read it.
inline constexpr FourCC kDefaultVendor = MakeFourCC("PHrb");

// The list version written into the list header. The host does not read it.
inline constexpr int32_t kListVersion = 0;

// One property: a record of the list. N is its data length in bytes.
template <size_t N>
struct Property {
  FourCC vendor = kDefaultVendor;
  FourCC key = 0;
  uint32_t id = 0;
  std::array<uint8_t, N> data{};

  constexpr Property WithVendor(FourCC code) const {
    Property copy = *this;
    copy.vendor = code;
    return copy;
  }
};

namespace detail {

template <size_t N>
constexpr void PutLE(std::array<uint8_t, N>& out, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

template <size_t N>
constexpr void PutText(std::array<uint8_t, N>& out, size_t at, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

template <size_t N>
constexpr Property<N> PascalString(FourCC key, const char (&text)[N]) {
  static_assert(N - 1 <= 255, "a Pascal string holds at most 255 bytes");
  Property<N> property{.key = key};
  property.data[0] = static_cast<uint8_t>(N - 1);
  PutText(property.data, 1, std::string_view(text, N - 1));
  return property;
}

constexpr Property<4> Integer(FourCC key, int32_t value) {
  Property<4> property{.key = key};
  PutLE(property.data, 0, static_cast<uint32_t>(value), 4);
  return property;
}

// A text that must end within `capacity` bytes, its zero byte included.
constexpr void CheckFits(std::string_view text, size_t capacity) {
  if (text.size() >= capacity) throw "text too long for its field";  // stops constant evaluation
  for (char c : text)
    if (c == '\0') throw "text contains a zero byte";
}

constexpr size_t Padded(size_t length) { return (length + 3) / 4 * 4; }

constexpr size_t kRecordHeaderSize = 16;
constexpr size_t kListHeaderSize = 8;

template <size_t N>
constexpr size_t RecordSize(const Property<N>&) {
  return kRecordHeaderSize + Padded(N);
}

template <size_t Total, size_t N>
constexpr size_t PutRecord(std::array<uint8_t, Total>& out, size_t at, const Property<N>& property) {
  PutLE(out, at + 0, static_cast<uint32_t>(property.vendor), 4);
  PutLE(out, at + 4, static_cast<uint32_t>(property.key), 4);
  PutLE(out, at + 8, property.id, 4);
  PutLE(out, at + 12, N, 4);
  for (size_t i = 0; i < N; ++i) out[at + kRecordHeaderSize + i] = property.data[i];
  return at + RecordSize(property);  // padding stays zero
}

}  // namespace detail

// Texts, each a Pascal string of at most 255 bytes.
template <size_t N>
constexpr auto Name(const char (&text)[N]) { return detail::PascalString(kKeyName, text); }
template <size_t N>
constexpr auto MatchName(const char (&text)[N]) { return detail::PascalString(kKeyMatchName, text); }
template <size_t N>
constexpr auto Category(const char (&text)[N]) { return detail::PascalString(kKeyCategory, text); }

// Numbers. The host takes the version from ePVR, else from the legacy vers.
constexpr Property<4> Version(int32_t version) { return detail::Integer(kKeyVersion, version); }
constexpr Property<4> LegacyVersion(int32_t version) { return detail::Integer(kKeyLegacyVersion, version); }
constexpr Property<4> SpecVersion(int32_t version) { return detail::Integer(kKeySpecVersion, version); }
constexpr Property<4> Kind(FourCC kind) { return detail::Integer(kKeyKind, kind); }

// The name of the function the host calls (see PLUGHARBOR_ENTRY_POINT),
// written as a zero-terminated text.
template <size_t N>
constexpr Property<N> EntryPoint(const char (&name)[N]) {
  detail::CheckFits(std::string_view(name, N - 1), N);
  Property<N> property{.key = kKeyEntryPoint};
  detail::PutText(property.data, 0, std::string_view(name, N - 1));
  return property;
}

// The legacy filter record (68 bytes).
struct FilterInfo {
  int32_t majorVersion = 0;
  int32_t minorVersion = 0;
  uint32_t flags = 0;
  int32_t parameterCount = 0;  // one Parameter or LocalizedParameter per index below it
};

constexpr Property<68> Filter(FilterInfo info) {
  Property<68> property{.key = kKeyFilterInfo};
  detail::PutLE(property.data, 0, static_cast<uint32_t>(info.majorVersion), 4);
  detail::PutLE(property.data, 4, static_cast<uint32_t>(info.minorVersion), 4);
  detail::PutLE(property.data, 12, info.flags, 4);
  detail::PutLE(property.data, 16, static_cast<uint32_t>(info.parameterCount), 4);
  return property;
}

// One legacy parameter description.
struct ParameterInfo {
  std::string_view name = {};  // at most 31 bytes; ignored by LocalizedParameter
  int32_t id = 0;
  int32_t dataType = 0;
  double validMin = 0.0;
  double validMax = 0.0;
};

namespace detail {

constexpr size_t kAtomSize = 100;
constexpr size_t kAtomNameSize = 32;
constexpr size_t kLocalizedKeySize = 96;

// The atom from its id on (68 bytes) at `at`.
template <size_t N>
constexpr void PutAtomTail(std::array<uint8_t, N>& out, size_t at, const ParameterInfo& info) {
  PutLE(out, at + 0, static_cast<uint32_t>(info.id), 4);
  PutLE(out, at + 4, static_cast<uint32_t>(info.dataType), 4);
  PutLE(out, at + 12, std::bit_cast<uint64_t>(info.validMin), 8);
  PutLE(out, at + 20, std::bit_cast<uint64_t>(info.validMax), 8);
}

}  // namespace detail

// The parameter with this index (counting from 0), in the plain form: a
// 100-byte record whose name is at most 31 bytes.
constexpr Property<100> Parameter(uint32_t index, ParameterInfo info) {
  detail::CheckFits(info.name, detail::kAtomNameSize);
  if (info.name.starts_with("$$$/")) throw "use LocalizedParameter for a localisation key";
  Property<100> property{.key = kKeyParameter, .id = index};
  detail::PutText(property.data, 0, info.name);
  detail::PutAtomTail(property.data, detail::kAtomNameSize, info);
  return property;
}

// The parameter with this index, named by a localisation key ("$$$/...",
// at most 95 bytes): a 164-byte record. The host cuts the translated name to
// 31 bytes.
constexpr Property<164> LocalizedParameter(uint32_t index, std::string_view key, ParameterInfo info) {
  if (!key.starts_with("$$$/")) throw "a localisation key starts with $$$/";
  detail::CheckFits(key, detail::kLocalizedKeySize);
  Property<164> property{.key = kKeyParameter, .id = index};
  detail::PutText(property.data, 0, key);
  detail::PutAtomTail(property.data, detail::kLocalizedKeySize, info);
  return property;
}

// Any other property, with the given bytes as data.
template <size_t N>
constexpr Property<N> RawProperty(FourCC key, uint32_t id, std::array<uint8_t, N> data) {
  return Property<N>{.key = key, .id = id, .data = data};
}

// The property list: header, then the records in the order given. The host
// takes the first record of each key and id.
template <size_t... N>
constexpr auto PropertyList(const Property<N>&... properties) {
  constexpr size_t total = detail::kListHeaderSize + ((detail::kRecordHeaderSize + detail::Padded(N)) + ... + 0);
  std::array<uint8_t, total> list{};
  detail::PutLE(list, 0, static_cast<uint32_t>(kListVersion), 4);
  detail::PutLE(list, 4, sizeof...(N), 4);
  size_t at = detail::kListHeaderSize;
  ((at = detail::PutRecord(list, at, properties)), ...);
  static_cast<void>(at);
  return list;
}

// The bytes of a "PiPL" resource: two reserved bytes (zero; the host skips
// them), then the property list.
template <size_t... N>
constexpr auto PiPLResource(const Property<N>&... properties) {
  const auto list = PropertyList(properties...);
  std::array<uint8_t, list.size() + 2> resource{};
  for (size_t i = 0; i < list.size(); ++i) resource[i + 2] = list[i];
  return resource;
}

// The bytes of a text resource, without a terminating zero byte.
template <size_t N>
constexpr std::array<uint8_t, N - 1> TextResource(const char (&text)[N]) {
  std::array<uint8_t, N - 1> bytes{};
  detail::PutText(bytes, 0, std::string_view(text, N - 1));
  return bytes;
}

}  // namespace PlugHarbor::SDK

#if defined(__clang__)
// Clang's AddressSanitizer would pad the resource with a red zone and so
// change the section's size.
#define PLUGHARBOR_SDK_NO_SANITIZE __attribute__((no_sanitize("address")))
#else
#define PLUGHARBOR_SDK_NO_SANITIZE
#endif

#if defined(__has_attribute)
#if __has_attribute(retain)
#define PLUGHARBOR_SDK_RETAIN __attribute__((retain))
#endif
#endif
#ifndef PLUGHARBOR_SDK_RETAIN
#define PLUGHARBOR_SDK_RETAIN
#endif

// Puts `bytes` (a constant std::array of uint8_t, e.g. from PiPLResource or
// TextResource) into the module as the resource of type TYPE, an identifier
// such as PiPL: the ELF section ".rsrc.TYPE". A module holds at most one
// resource of each type; a second definition is a link error. The data stay
// in the file even when the linker drops unused sections.
#define PLUGHARBOR_RESOURCE(TYPE, ...)                                                       \
  namespace plugharbor_sdk_resources {                                                       \
  inline constexpr auto kBytes_##TYPE = __VA_ARGS__;                                         \
  __attribute__((section(".rsrc." #TYPE), used, visibility("hidden"))) PLUGHARBOR_SDK_RETAIN \
  PLUGHARBOR_SDK_NO_SANITIZE extern const std::remove_cv_t<decltype(kBytes_##TYPE)>         \
      resource_##TYPE = kBytes_##TYPE;                                                       \
  }                                                                                          \
  static_assert(true, "")

// Puts a property list built from the given properties into the module as its
// "PiPL" resource.
#define PLUGHARBOR_PIPL(...) PLUGHARBOR_RESOURCE(PiPL, ::PlugHarbor::SDK::PiPLResource(__VA_ARGS__))

// Declares and begins the definition of an entry point the host finds by
// name: a function with C linkage, exported from the module, taking no
// arguments and returning a signed 32-bit result.
#define PLUGHARBOR_ENTRY_POINT(NAME) \
  extern "C" __attribute__((visibility("default"), used)) int32_t NAME()
