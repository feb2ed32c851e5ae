/*
 * Picks the file that holds a module's translated resources from the user-interface language. The
 * path is only built, not looked up on disk, so TZPlugin tests that the file exists and otherwise
 * uses the module itself.
 */
#include "TZPluginResourcePath.h"

#include "XKT/Language.h"
#include "XKT/PathUtils.h"

namespace ML {

// The views point at string literals, so they stay valid for the whole run.
std::u16string_view TranslatedResourceSuffix(uint16_t primaryLanguage) {
  switch (primaryLanguage) {
    case XKT::kLanguage_German:
      return u".german";
    case XKT::kLanguage_French:
      return u".french";
    case XKT::kLanguage_Italian:
      return u".italian";
    case XKT::kLanguage_Japanese:
      return u".japanese";
    default:
      return {};
  }
}

UTF16String TranslatedResourcePath(const UTF16String& modulePath) {
  const std::u16string_view suffix = TranslatedResourceSuffix(XKT::GetPrimaryLanguageID());
  if (suffix.empty()) return modulePath;
  return XKT::PathUtils::GetFullDirectoryPart(modulePath) + XKT::PathUtils::GetFilePart(modulePath) +
         UTF16String(suffix);
}

}  // namespace ML
