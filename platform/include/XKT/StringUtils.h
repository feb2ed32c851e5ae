// Conversions between UTF-16 and narrow text in a code page. "The system's
// multibyte code page" is the host setting Host::Setting::CodePage (default:
// the code set of the process locale); any ICU converter name is accepted.
#pragma once

#include <string>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace XKT {

// UTF-16 text kept as an immutable value.
using ConstString = UTF16String;

// Narrow text in the system code page to UTF-16.
inline ConstString MakeString(std::string_view narrow);
// UTF-16 to narrow text in the system code page.
inline std::string MakeStdString(std::u16string_view text);

namespace StringUtils {

// The name of the system code page currently in force.
std::string SystemCodePage();

// Undecodable bytes become U+FFFD.
UTF16String CodePageMultiByteToUnicode16(std::string_view narrow);
UTF16String CodePageMultiByteToUnicode16(std::string_view narrow, std::string_view codePage);
// Unmappable characters become the code page's substitution character.
std::string Unicode16ToCodePageMultiByte(std::u16string_view text);
std::string Unicode16ToCodePageMultiByte(std::u16string_view text, std::string_view codePage);
// Same as Unicode16ToCodePageMultiByte with the system code page.
std::string ToMultiByte(std::u16string_view text);

}  // namespace StringUtils

inline ConstString MakeString(std::string_view narrow) {
  return StringUtils::CodePageMultiByteToUnicode16(narrow);
}
inline std::string MakeStdString(std::u16string_view text) { return StringUtils::ToMultiByte(text); }

}  // namespace XKT
