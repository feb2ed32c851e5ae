#include "RegistryNames.h"

#include "kelpcore/Text.h"

namespace XKT::registry {

std::vector<std::u16string_view> SplitKeyPath(std::u16string_view path) {
  std::vector<std::u16string_view> names;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find(u'\\', begin);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > begin) names.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return names;
}

void FoldName(std::u16string_view name, UTF16String& out) {
  // Full case folding maps ASCII to ASCII by lower-casing A-Z and nothing
  // else, so plain ASCII names (nearly all of them) skip ICU: they are
  // lowered while it is seen whether they are plain.
  out.resize(name.size());
  char16_t* folded = out.data();
  char16_t units = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    units |= unit;
    folded[i] = static_cast<char16_t>(unit + (static_cast<char16_t>(unit - u'A') < 26 ? u'a' - u'A' : 0));
  }
  if (units >= 0x80) out = kelpcore::utility::FoldCase(name);
}

}  // namespace XKT::registry
