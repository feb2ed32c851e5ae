// The user-interface language, from the host setting Host::Setting::Language
// (a locale such as "de_DE"), in text form and in the Windows numbering.
#pragma once

#include <cstdint>

#include "kelpcore/StringTypes.h"

namespace XKT {

// Windows primary language identifiers (the low 10 bits of a LANGID).
constexpr uint16_t kLanguage_English = 0x09;
constexpr uint16_t kLanguage_German = 0x07;
constexpr uint16_t kLanguage_French = 0x0C;
constexpr uint16_t kLanguage_Italian = 0x10;
constexpr uint16_t kLanguage_Japanese = 0x11;
constexpr uint16_t kLanguage_Spanish = 0x0A;
constexpr uint16_t kLanguage_Dutch = 0x13;
constexpr uint16_t kLanguage_Swedish = 0x1D;

// The language as a locale text, e.g. u"en_US".
UTF16String GetLanguageString();
// The full Windows language identifier (primary | sublanguage << 10), e.g.
// 0x0407 for de_DE; 0x0409 (en_US) when the setting names no known language.
uint16_t GetLanguageID();
// The primary language identifier, e.g. kLanguage_German for de_DE or de_AT.
uint16_t GetPrimaryLanguageID();

}  // namespace XKT
