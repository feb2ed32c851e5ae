#include "PiPLText.h"

#include "PiPLFormat.h"
#include "XKT/StringUtils.h"
#include "kelpcore/Localizer.h"

namespace ML::pipl {

UTF16String CodePageText(std::string_view narrow) {
  return XKT::StringUtils::CodePageMultiByteToUnicode16(narrow);
}

UTF16String LocalizedText(std::string_view narrowKey) {
  return kelpcore::config::Localizer::Get().Localize(CodePageText(narrowKey));
}

UTF16String DisplayText(std::string_view narrow) {
  return IsLocalizationKey(narrow) ? LocalizedText(narrow) : CodePageText(narrow);
}

}  // namespace ML::pipl
