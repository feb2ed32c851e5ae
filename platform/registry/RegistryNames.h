// Key paths and name folding for the registry.
#pragma once

#include <string_view>
#include <vector>

#include "kelpcore/StringTypes.h"

namespace XKT::registry {

// The key names of a path: split at "\", empty components dropped (so
// leading, trailing and doubled separators mean nothing).
std::vector<std::u16string_view> SplitKeyPath(std::u16string_view path);

// The form in which names are compared: full Unicode case folding, written
// into `out` (reused to avoid allocating). Throws only what the folding of
// non-ASCII text throws.
void FoldName(std::u16string_view name, UTF16String& out);

}  // namespace XKT::registry
