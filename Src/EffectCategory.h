// Effect category normalisation: maps the category names that plug-ins for
// other hosts or older versions carry (old translations, English names in a
// localised installation, a localised "Obsolete") onto the host's own
// categories for the user-interface language.
#pragma once

#include <cstdint>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace ML {

// The category normalised for the primary language `primaryLanguage` (a
// Windows primary language identifier, XKT::kLanguage_*). The language's
// replacement rows apply in order, each to the result of the one before; a
// row matches when the category equals one of its texts ignoring case
// (full case folding) and then gives its replacement exactly. Languages
// without rows (English among them) leave the category as it is.
UTF16String NormalizeEffectCategory(UTF16String category, uint16_t primaryLanguage);

// Same, for the host's user-interface language as of the last change to the
// host settings seen on this thread.
UTF16String NormalizeEffectCategory(UTF16String category);

// False when that language has no replacement rows, so that the one-argument
// NormalizeEffectCategory leaves every category as it is.
bool HasEffectCategoryReplacements();

}  // namespace ML
