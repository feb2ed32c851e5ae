// Unicode text helpers. All conversions are total: ill-formed input becomes
// U+FFFD (or '?' for narrow targets) and never reads outside its argument.
#pragma once

#include <cstdint>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace kelpcore::utility {

UTF8String UTF16to8(std::u16string_view text);
UTF16String UTF8to16(std::string_view text);
// Widens 7-bit text; a byte above 0x7F becomes U+FFFD.
UTF16String AsciiToUTF16(std::string_view text);
// Full Unicode case folding. Two texts are equal ignoring case exactly when
// their folded copies are equal. Unpaired surrogates are kept as they are,
// so texts that differ in them never fold to the same copy.
UTF16String FoldCase(std::u16string_view text);
// True when the texts are equal code point by code point after simple case
// folding (one code point to one code point), as a wide-character
// case-insensitive comparison does: only texts of the same length in code
// points can be equal, so "Stra\u00DFe" equals "STRA\u1E9EE" but not
// "STRASSE". An unpaired surrogate is compared as itself.
bool EqualIgnoringSimpleCase(std::u16string_view a, std::u16string_view b);
// Reads an unsigned decimal number of ASCII digits (leading and trailing
// white space and one leading "+" allowed; a "-" is never a number).
// Returns false and leaves `out` alone when the text is not such a number or
// the value does not fit in 32 bits.
bool StringToNumber(std::u16string_view text, uint32_t& out);

}  // namespace kelpcore::utility
