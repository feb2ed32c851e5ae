#include "kelpcore/Localizer.h"

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Host/Settings.h"
#include "LanguageName.h"
#include "kelpcore/Text.h"

namespace kelpcore::config {
namespace {

constexpr std::u16string_view kKeyPrefix = u"$$$/";
// Looked up by a view of the key, without a copy of it.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view key) const { return std::hash<std::u16string_view>{}(key); }
};
using TranslationTable = std::unordered_map<UTF16String, UTF16String, KeyHash, std::equal_to<>>;

// The key part of "$$$/path=text": everything before the first "=".
std::u16string_view KeyPart(std::u16string_view text) { return text.substr(0, text.find(u'=')); }

// The default text of a key: everything after the first "=", or the key
// itself when it has none.
std::u16string_view DefaultText(std::u16string_view text) {
  const size_t equals = text.find(u'=');
  return equals == std::u16string_view::npos ? text : text.substr(equals + 1);
}

void StripLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

void StripByteOrderMark(std::string& line) {
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
}

// Adds the line's translation, if it has one; later lines win.
void AddTranslation(const std::string& line, TranslationTable& table) {
  if (line.empty() || line.front() == '#') return;
  const UTF16String text = utility::UTF8to16(line);
  const size_t equals = text.find(u'=');
  if (equals == UTF16String::npos || !IsLocalizationKey(text)) return;
  table.insert_or_assign(text.substr(0, equals), text.substr(equals + 1));
}

std::optional<TranslationTable> ReadTranslationFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  TranslationTable table;
  std::string line;
  for (bool first = true; std::getline(file, line); first = false) {
    StripLineEnd(line);
    if (first) StripByteOrderMark(line);
    AddTranslation(line, table);
  }
  return table;
}

std::string JoinPath(std::string folder, const std::string& name) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder + name;
}

// The table for the language's own file, else its primary language's file.
TranslationTable LoadTranslations(const std::string& folder, const std::string& languageSetting) {
  const std::string language = Host::detail::LocaleLanguageName(languageSetting);
  if (folder.empty() || language.empty()) return {};
  if (auto table = ReadTranslationFile(JoinPath(folder, language + ".txt"))) return *table;
  const std::string primary = Host::detail::PrimaryLanguageName(language);
  if (primary != language) {
    if (auto table = ReadTranslationFile(JoinPath(folder, primary + ".txt"))) return *table;
  }
  return {};
}

// The translations in force, reloaded whenever a host setting changes (the
// language, the translations folder, or anything else: settings change
// rarely and a translation file is small).
class TranslationCache {
 public:
  UTF16String Lookup(std::u16string_view keyWithDefault) {
    std::lock_guard lock(mMutex);
    RefreshIfSettingsChanged();
    if (!mTable.empty())
      if (const auto found = mTable.find(KeyPart(keyWithDefault)); found != mTable.end()) return found->second;
    return UTF16String(DefaultText(keyWithDefault));
  }

 private:
  void RefreshIfSettingsChanged() {
    const unsigned changeCount = Host::SettingsChangeCount();
    if (mLoaded && changeCount == mChangeCount) return;
    mTable = LoadTranslations(Host::GetSetting(Host::Setting::TranslationsDir),
                              Host::GetSetting(Host::Setting::Language));
    mChangeCount = changeCount;
    mLoaded = true;
  }

  std::mutex mMutex;
  bool mLoaded = false;
  unsigned mChangeCount = 0;
  TranslationTable mTable;
};

// Never destroyed, so errors raised during static destruction still localise.
TranslationCache& TheCache() {
  static TranslationCache* cache = new TranslationCache;
  return *cache;
}

}  // namespace

bool IsLocalizationKey(std::u16string_view text) { return text.starts_with(kKeyPrefix); }

Localizer& Localizer::Get() {
  static Localizer localizer;
  return localizer;
}

UTF16String Localizer::Localize(std::u16string_view keyWithDefault) {
  if (!IsLocalizationKey(keyWithDefault)) return UTF16String(keyWithDefault);
  return TheCache().Lookup(keyWithDefault);
}

}  // namespace kelpcore::config
