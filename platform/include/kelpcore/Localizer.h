// The localizer: resolves texts of the form "$$$/" path "=" default text for
// the user-interface language.
//
// Translations come from the folder named by Host::Setting::TranslationsDir:
// the file "<language>.txt" (for example "de_DE.txt"), else the file of the
// primary language ("de.txt"). Each line of such a UTF-8 file is
// "$$$/path=translated text"; blank lines and lines starting with "#" are
// skipped. A key without a translation gives its default text (everything
// after the first "="), or the key itself when it has no "=".
#pragma once

#include <string_view>

#include "kelpcore/StringTypes.h"

namespace kelpcore::config {

// True when the text starts with "$$$/".
bool IsLocalizationKey(std::u16string_view text);

class Localizer {
 public:
  static Localizer& Get();
  // The text for the current language; a text that is not a key is returned
  // unchanged. Thread-safe; the translation file is read once per language
  // and settings change.
  UTF16String Localize(std::u16string_view keyWithDefault);

 private:
  Localizer() = default;
};

}  // namespace kelpcore::config
