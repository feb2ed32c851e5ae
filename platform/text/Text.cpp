#include "kelpcore/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

#include "IcuLength.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelpcore::utility {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

const UChar* AsUChars(std::u16string_view text) { return reinterpret_cast<const UChar*>(text.data()); }
UChar* AsUChars(UTF16String& text) { return reinterpret_cast<UChar*>(text.data()); }

bool IsWhiteSpace(char16_t unit) { return u_isUWhiteSpace(unit); }

// Copies the leading whole blocks of eight ASCII units of `from` to `to`;
// returns how many units it copied.
template <class To, class From>
size_t CopyAsciiBlocks(const From* from, To* to, size_t size) {
  constexpr size_t kBlock = 8;
  size_t done = 0;
  for (; done + kBlock <= size; done += kBlock) {
    uint32_t bits = 0;
    for (size_t i = 0; i < kBlock; ++i) bits |= static_cast<uint32_t>(from[done + i]);
    if (bits >= 0x80) break;
    for (size_t i = 0; i < kBlock; ++i) to[done + i] = static_cast<To>(from[done + i]);
  }
  return done;
}

#if defined(__SSE2__)
// UTF-16 to UTF-8, the common case of a long dump, eight units per step.
template <>
size_t CopyAsciiBlocks<char, char16_t>(const char16_t* from, char* to, size_t size) {
  const __m128i nonAscii = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
  size_t done = 0;
  for (; done + 8 <= size; done += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), _mm_setzero_si128());
    if (_mm_movemask_epi8(high) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + done), _mm_packus_epi16(units, units));
  }
  return done;
}

// UTF-8 to UTF-16, sixteen bytes per step.
template <>
size_t CopyAsciiBlocks<char16_t, char>(const char* from, char16_t* to, size_t size) {
  size_t done = 0;
  for (; done + 16 <= size; done += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    if (_mm_movemask_epi8(bytes) != 0) break;  // a byte with its top bit set
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
  }
  return done;
}
#endif

// Widens `size` bytes of 7-bit text into `to`; false, with `to` partly
// written, when a byte has its high bit set. Short texts (names, labels)
// are the common case, so the last step overlaps the one before rather
// than finishing byte by byte.
bool WidenSevenBit(const char* from, char16_t* to, size_t size) {
#if defined(__SSE2__)
  if (size >= 8) {
    int high = 0;
    const auto widenEight = [&](size_t offset) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + offset));
      high |= _mm_movemask_epi8(bytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + offset), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    };
    for (size_t offset = 0; offset + 8 <= size; offset += 8) widenEight(offset);
    widenEight(size - 8);
    return high == 0;
  }
#endif
  unsigned seen = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(from[i]);
    seen |= byte;
    to[i] = byte;
  }
  return seen < 0x80;
}

// Copies the text's leading run of ASCII units into `to` (resized to the
// run's length) and returns the run's length. An ASCII unit is a whole
// character in UTF-8 and in UTF-16 (never part of a longer sequence or a
// surrogate pair), so a conversion may copy the run as it is and hand only
// the rest to ICU, with the same result as converting the whole text.
template <class To, class From>
size_t CopyAsciiPrefix(std::basic_string_view<From> text, To& to) {
  using Unit = typename To::value_type;
  to.resize(text.size());
  size_t done = CopyAsciiBlocks(text.data(), to.data(), text.size());
  for (; done < text.size() && static_cast<uint32_t>(text[done]) < 0x80; ++done)
    to[done] = static_cast<Unit>(text[done]);
  to.resize(done);
  return done;
}

UTF8String IcuUTF16to8(std::u16string_view text) {
  const int32_t length = Host::detail::IcuLength(text.size());
  if (length == 0) return {};
  // Every UTF-16 code unit gives at most three UTF-8 bytes.
  UTF8String result(static_cast<size_t>(length) * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(result.data(), Host::detail::IcuLength(result.size()), &written, AsUChars(text),
                     length, kReplacement, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("UTF-16 to UTF-8 conversion failed");
  result.resize(static_cast<size_t>(written));
  return result;
}

UTF16String IcuUTF8to16(std::string_view text) {
  const int32_t length = Host::detail::IcuLength(text.size());
  if (length == 0) return {};
  // Every UTF-8 byte gives at most one UTF-16 code unit.
  UTF16String result(static_cast<size_t>(length), u'\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(AsUChars(result), length, &written, text.data(), length, kReplacement,
                       nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("UTF-8 to UTF-16 conversion failed");
  result.resize(static_cast<size_t>(written));
  return result;
}

}  // namespace

UTF8String UTF16to8(std::u16string_view text) {
  UTF8String result;
  const size_t ascii = CopyAsciiPrefix(text, result);
  if (ascii < text.size()) result += IcuUTF16to8(text.substr(ascii));
  return result;
}

UTF16String UTF8to16(std::string_view text) {
  UTF16String result;
  const size_t ascii = CopyAsciiPrefix(text, result);
  if (ascii < text.size()) result += IcuUTF8to16(text.substr(ascii));
  return result;
}

UTF16String AsciiToUTF16(std::string_view text) {
  UTF16String result(text.size(), u'\0');
  if (WidenSevenBit(text.data(), result.data(), text.size())) return result;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    result[i] = byte < 0x80 ? static_cast<char16_t>(byte) : char16_t{0xFFFD};
  }
  return result;
}

UTF16String FoldCase(std::u16string_view text) {
  // Default folding maps ASCII only A-Z to a-z.
  if (UTF16String folded; CopyAsciiPrefix(text, folded) == text.size()) {
    for (char16_t& unit : folded)
      if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    return folded;
  }
  const int32_t length = Host::detail::IcuLength(text.size());
  // Folding rarely grows a text; when it does, ICU reports the length it needs.
  UTF16String result(text.size() + 8, u'\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = u_strFoldCase(AsUChars(result), Host::detail::IcuLength(result.size()),
                                         AsUChars(text), length, U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<size_t>(needed), u'\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error("case folding failed");
    result.resize(static_cast<size_t>(needed));
    return result;
  }
}

bool EqualIgnoringSimpleCase(std::u16string_view a, std::u16string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    UChar32 fromA;
    UChar32 fromB;
    U16_NEXT(a.data(), i, a.size(), fromA);
    U16_NEXT(b.data(), j, b.size(), fromB);
    if (fromA != fromB &&
        u_foldCase(fromA, U_FOLD_CASE_DEFAULT) != u_foldCase(fromB, U_FOLD_CASE_DEFAULT))
      return false;
  }
  return i == a.size() && j == b.size();
}

bool StringToNumber(std::u16string_view text, uint32_t& out) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  if (begin < end && text[begin] == u'+') ++begin;
  if (begin == end) return false;
  uint64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char16_t unit = text[i];
    if (unit < u'0' || unit > u'9') return false;
    value = value * 10 + static_cast<uint64_t>(unit - u'0');
    if (value > UINT32_MAX) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace kelpcore::utility
