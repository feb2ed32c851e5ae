// Text from a property list: narrow text in the system's multibyte code
// page, localised when it is a "$$$/" key.
#pragma once

#include <string_view>

#include "kelpcore/StringTypes.h"

namespace ML::pipl {

// The narrow text in UTF-16 (the system code page's conversion).
UTF16String CodePageText(std::string_view narrow);
// The localised text for a narrow "$$$/" key, used whole as the key.
UTF16String LocalizedText(std::string_view narrowKey);
// LocalizedText for a "$$$/" key, CodePageText for anything else.
UTF16String DisplayText(std::string_view narrow);

}  // namespace ML::pipl
