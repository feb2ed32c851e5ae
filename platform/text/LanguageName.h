// The user-interface language setting read as a locale name.
#pragma once

#include <string>
#include <string_view>

namespace Host::detail {

// The locale name of a language setting without its code set or modifier
// ("de_DE.UTF-8@euro" gives "de_DE"). Empty when what is left is empty or
// holds anything but ASCII letters, digits, "_" and "-", so the name is
// always safe to use as one file or key name.
std::string LocaleLanguageName(std::string_view setting);

// The language part of a locale name: "de" for "de_DE" or "de-AT".
std::string PrimaryLanguageName(std::string_view localeName);

}  // namespace Host::detail
