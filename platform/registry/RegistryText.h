// Texts of the registry cache as UTF-16 code units, compared, hashed and
// lower-cased a 64-bit word (four code units) at a time: names are short
// and read by the thousand. The texts may sit at any address (they are
// read with memcpy); a text of four units or more is read in whole words,
// the last one overlapping the one before it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace XKT::registry {

// A word holds four code units in order, the first in its low bits.
static_assert(std::endian::native == std::endian::little, "the word functions read UTF-16 as little-endian");

// Bytes of a text or a value, not owned (a statement's column's are valid
// until its next step).
struct RawBytes {
  const void* data = nullptr;
  size_t size = 0;
};

// Eight bytes from any address.
inline uint64_t LoadWord(const void* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The `units` (fewer than four) code units at `at` in one word.
inline uint64_t LoadShortWord(const void* at, size_t units) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  uint64_t word = 0;
  for (size_t i = 0; i < units; ++i)
    word |= (static_cast<uint64_t>(bytes[2 * i]) | static_cast<uint64_t>(bytes[2 * i + 1]) << 8) << (16 * i);
  return word;
}

// Whether the `units` code units at `a` and `b` are the same.
inline bool SameText(const void* a, const void* b, size_t units) {
  const auto* left = static_cast<const unsigned char*>(a);
  const auto* right = static_cast<const unsigned char*>(b);
  if (units < 4) return LoadShortWord(left, units) == LoadShortWord(right, units);
  for (size_t i = 0; i + 4 <= units; i += 4)
    if (LoadWord(left + 2 * i) != LoadWord(right + 2 * i)) return false;
  return LoadWord(left + 2 * (units - 4)) == LoadWord(right + 2 * (units - 4));
}

// Whether UTF-16LE `text` is plain ASCII: every code unit below 0x80
// (little-endian: the low byte's top bit and the whole high byte clear).
inline bool IsAsciiText(RawBytes text) {
  const auto* at = static_cast<const unsigned char*>(text.data);
  const size_t units = text.size / 2;
  uint64_t high = 0;
  if (units >= 4) {
    for (size_t i = 0; i + 4 <= units; i += 4) high |= LoadWord(at + 2 * i);
    high |= LoadWord(at + 2 * (units - 4));
  } else {
    high = LoadShortWord(at, units);
  }
  return (high & 0xFF80FF80FF80FF80ull) == 0;
}

// Upper case ASCII letters made lower case in each of the four 16-bit
// units of `word`, all of which are below 0x80.
inline uint64_t LowerAsciiWord(uint64_t word) {
  constexpr uint64_t kLanes = 0x0001000100010001ull;
  const uint64_t fromA = word + (0x80 - 'A') * kLanes;      // bit 7 set for units >= 'A'
  const uint64_t pastZ = word + (0x80 - 'Z' - 1) * kLanes;  // bit 7 set for units > 'Z'
  const uint64_t upper = fromA & ~pastZ & (0x80 * kLanes);
  return word + (upper >> 2);  // 0x80 >> 2 is 'a' - 'A'
}

// Whether `folded` (as many units as `ascii`) is the folded form of the
// ASCII text `ascii`: its lower case.
inline bool EqualsAsciiFolded(std::u16string_view ascii, const char16_t* folded) {
  const size_t units = ascii.size();
  if (units < 4) return LowerAsciiWord(LoadShortWord(ascii.data(), units)) == LoadShortWord(folded, units);
  for (size_t i = 0; i + 4 <= units; i += 4)
    if (LowerAsciiWord(LoadWord(ascii.data() + i)) != LoadWord(folded + i)) return false;
  return LowerAsciiWord(LoadWord(ascii.data() + units - 4)) == LoadWord(folded + units - 4);
}

// Whether the ASCII texts `a` and `b` (as many units) are the same but for
// the case of their letters.
inline bool EqualsIgnoringAsciiCase(std::u16string_view a, const char16_t* b) {
  const size_t units = a.size();
  if (units < 4) return LowerAsciiWord(LoadShortWord(a.data(), units)) == LowerAsciiWord(LoadShortWord(b, units));
  for (size_t i = 0; i + 4 <= units; i += 4)
    if (LowerAsciiWord(LoadWord(a.data() + i)) != LowerAsciiWord(LoadWord(b + i))) return false;
  return LowerAsciiWord(LoadWord(a.data() + units - 4)) == LowerAsciiWord(LoadWord(b + units - 4));
}

// Names are short: they are hashed a word (four code units) at a time.
// The hash ignores ASCII case (bit 5 of every unit is set before mixing),
// so a plain ASCII name hashes as its folded form, its lower case, without
// being folded; names that differ only there meet in the tables and are
// told apart by comparing them.
inline uint64_t HashText(const void* data, size_t units, uint64_t seed = 0) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  constexpr uint64_t kCaseBits = 0x0020002000200020ull;
  auto mix = [](uint64_t hash, uint64_t word) { return (std::rotl(hash, 23) ^ (word | kCaseBits)) * kMultiplier; };
  uint64_t hash = (seed ^ units) * kMultiplier;
  const auto* at = static_cast<const unsigned char*>(data);
  if (units < 4) {
    hash = mix(hash, LoadShortWord(at, units));
  } else {
    for (size_t i = 0; i + 4 <= units; i += 4) hash = mix(hash, LoadWord(at + 2 * i));
    if (units % 4 != 0) hash = mix(hash, LoadWord(at + 2 * (units - 4)));
  }
  return hash ^ (hash >> 29);
}

}  // namespace XKT::registry
