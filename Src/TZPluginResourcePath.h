// Where an effect module's translated resources live: beside the module, in
// a file named after it with a suffix for the user-interface language.
#pragma once

#include <cstdint>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace ML {

// The file-name suffix for a Windows primary language identifier: ".german"
// (7), ".french" (12), ".italian" (16), ".japanese" (17); empty for any other.
std::u16string_view TranslatedResourceSuffix(uint16_t primaryLanguage);

// The module's folder, its file name and the suffix of the host's primary
// user-interface language; `modulePath` unchanged when the language has no
// suffix.
UTF16String TranslatedResourcePath(const UTF16String& modulePath);

}  // namespace ML
